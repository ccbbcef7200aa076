// A fake of the page global `window.quirevane` for unit tests: scripted command replies,
// recorded calls, and events delivered from the "native side" on demand.
import { flushPromises } from '@vue/test-utils';

export function installFakeShell() {
  const replies = new Map();
  const listeners = new Map();
  const calls = [];
  const emitted = [];
  const closeHandlers = [];
  const messages = [];
  const openedUrls = [];
  const dialogs = [];
  const restarts = [];
  let messageReply = async () => 'Yes';
  let dialogReply = async () => null;
  const files = new Map();

  const shell = {
    calls,
    emitted,
    messages,
    openedUrls,
    dialogs,
    restarts,
    closeHandlers,
    /** Sets the reply of a command: a value, or a function of the arguments (may throw). */
    reply(command, answer) {
      replies.set(command, typeof answer === 'function' ? answer : () => answer);
    },
    /** Makes a command fail with the given raw error text. */
    fail(command, text) {
      replies.set(command, () => Promise.reject(text));
    },
    answerMessages(answer) {
      messageReply = typeof answer === 'function' ? answer : async () => answer;
    },
    /** Sets what the open dialog gives: a path, null (cancelled), or a function of the options. */
    answerDialogs(answer) {
      dialogReply = typeof answer === 'function' ? answer : async () => answer;
    },
    /** Makes `fs.stat` know a file of this size. */
    addFile(path, size) {
      files.set(path, size);
    },
    callsOf(command) {
      return calls.filter((call) => call.command === command);
    },
    listenerCount(name) {
      return listeners.get(name)?.size ?? 0;
    },
    /** Delivers an event from the native side to every listener and lets the page settle. */
    async deliver(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler({ event: name, payload, windowLabel: null });
      await flushPromises();
    },
    /** Runs the close request as the window shell would; true when the window is destroyed. */
    async requestClose() {
      let prevented = false;
      const event = { preventDefault: () => (prevented = true) };
      for (const handler of closeHandlers) await handler(event);
      return !prevented;
    },
  };

  window.quirevane = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      const answer = replies.get(command);
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    },
    event: {
      listen: async (name, handler) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return () => listeners.get(name).delete(handler);
      },
      emit: async (name, payload) => {
        emitted.push({ name, payload });
      },
    },
    window: {
      label: 'main',
      onCloseRequested: async (handler) => {
        closeHandlers.push(handler);
        return () => closeHandlers.splice(closeHandlers.indexOf(handler), 1);
      },
    },
    opener: {
      openUrl: async (url) => {
        openedUrls.push(url);
      },
    },
    dialog: {
      message: async (text, options) => {
        messages.push({ text, options });
        return messageReply(text, options);
      },
      open: async (options) => {
        dialogs.push(options);
        return dialogReply(options);
      },
    },
    path: {
      documentDir: async () => '/home/reader/Documents',
      join: async (...parts) => parts.join('/'),
    },
    fs: {
      stat: async (path) => {
        if (!files.has(path)) throw `failed to get metadata of ${path}: No such file or directory`;
        return { size: files.get(path), isFile: true, isDirectory: false, isSymlink: false, mtime: 0 };
      },
    },
    process: {
      restart: async () => {
        restarts.push(Date.now());
      },
    },
  };
  return shell;
}
