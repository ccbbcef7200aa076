import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

const page = (name) => fileURLToPath(new URL(name, import.meta.url));

export default defineConfig({
  plugins: [vue()],
  // Pages are served from the program's own scheme, so every asset path is relative.
  base: './',
  build: {
    // The build folder's copy; the build passes its own with --outDir.
    outDir: '../../build/web-dist',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        main: page('index.html'),
        'formula-renderer': page('formula-renderer.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
    env: { TZ: 'UTC' },
    // ctest runs this beside other tests: two workers keep the machine from being oversubscribed,
    // and the bounds are generous because a busy machine starts jsdom slowly. A worker must answer
    // its start within Vitest's fixed minute; in a forks worker that start sets up jsdom, which
    // took longer than that at a load of 40 on 8 cores. A VM worker starts bare and sets up each
    // file's jsdom in a context of that file's own, under the test's bounds, and is kept for the
    // next file.
    pool: 'vmForks',
    maxWorkers: 2,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
