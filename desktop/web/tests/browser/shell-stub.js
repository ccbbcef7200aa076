// Stands in for the window shell's page global in browser tests. Tests script it through
// `window.__stub`: command replies (values or functions of the arguments), events delivered as
// from the native side, and records of every call, emitted event and dialog.
(() => {
  const listeners = new Map();
  const stub = {
    calls: [],
    emitted: [],
    messages: [],
    openedUrls: [],
    closeHandlers: [],
    dialogs: [],
    restarts: 0,
    messageReply: 'Yes',
    // What the open dialog gives (a path, or null for a cancelled dialog) and the files that
    // `fs.stat` knows, by path, with their sizes.
    dialogReply: null,
    files: {},
    replies: {
      bring_window_to_front: 'Window brought to front successfully',
      get_ebooks_library: [],
    },
    callsOf(command) {
      return stub.calls.filter((call) => call.command === command);
    },
    deliver(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler({ event: name, payload, windowLabel: null });
    },
  };
  window.__stub = stub;

  // Arguments and payloads cross the real shell as JSON; copying them the same way here makes a
  // page that hands over something JSON cannot carry fail in the tests too.
  const asJson = (value) => JSON.parse(JSON.stringify(value ?? null));

  window.quirevane = {
    invoke(command, args = {}) {
      stub.calls.push({ command, args: asJson(args) });
      if (!(command in stub.replies)) return Promise.reject(`Command ${command} not found`);
      const reply = stub.replies[command];
      return Promise.resolve().then(() => (typeof reply === 'function' ? reply(args) : asJson(reply)));
    },
    event: {
      async listen(name, handler) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(handler);
        return () => listeners.get(name).delete(handler);
      },
      async once(name, handler) {
        const unlisten = await this.listen(name, (event) => {
          unlisten();
          handler(event);
        });
        return unlisten;
      },
      async emit(name, payload) {
        stub.emitted.push({ name, payload: asJson(payload) });
      },
      async emitTo(label, name, payload) {
        stub.emitted.push({ label, name, payload: asJson(payload) });
      },
    },
    window: {
      label: 'main',
      async onCloseRequested(handler) {
        stub.closeHandlers.push(handler);
        return () => stub.closeHandlers.splice(stub.closeHandlers.indexOf(handler), 1);
      },
      async destroy() {},
    },
    dialog: {
      async message(text, options) {
        stub.messages.push({ text, options });
        return stub.messageReply;
      },
      async open(options) {
        stub.dialogs.push(asJson(options));
        return stub.dialogReply;
      },
    },
    path: {
      async documentDir() {
        return '/home/reader/Documents';
      },
      async join(...parts) {
        return parts.join('/');
      },
    },
    fs: {
      async stat(path) {
        if (!(path in stub.files)) throw `failed to get metadata of ${path}: No such file or directory`;
        return { size: stub.files[path], isFile: true, isDirectory: false, isSymlink: false, mtime: 0 };
      },
    },
    process: {
      async restart() {
        stub.restarts += 1;
      },
    },
    opener: {
      async openUrl(url) {
        stub.openedUrls.push(url);
      },
    },
  };
})();
