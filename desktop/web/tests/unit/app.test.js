import { describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import App from '../../src/App.vue';

describe('App', () => {
  it('shows the program name and the version from the shell', async () => {
    window.quirevane = { invoke: async (command) => (command === 'get_app_version' ? '1.2.3' : null) };
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.text()).toContain('Quirevane');
    expect(wrapper.text()).toContain('1.2.3');
  });
});
