// Restarts the program through the window shell's process plugin. Kept in a module of its own
// so the settings page loads it only when the user agrees to a restart.
export const relaunch = () => window.quirevane.process.restart();
