// The script the window shell injects into its own pages before they run: it defines
// window.quirevane (commands, events, the current window, dialogs, opener, paths, files, process)
// over the "quirevane" script message handler. Documented in page_api.md. The window's label, as a
// JSON string, takes the place of the one placeholder in `currentWindow` when the script is injected.
(() => {
  if (window.quirevane) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirevane;

  // A large invocation is uploaded to the program's own scheme first and then named in a small
  // script message: WebKit hands an uploaded body to the window shell faster, and with fewer
  // copies, than a script message of the same size. `fetch` is taken before any page script runs.
  const fetchText = window.fetch.bind(window);
  const largeInvocation = 64 * 1024;

  // The number of bytes of the text's UTF-8 form (a lone surrogate counts as U+FFFD), counted
  // without making that form a second time.
  function utf8Length(text) {
    let length = text.length;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (code < 0x80) continue;
      if (code < 0x800) {
        length += 1;
      } else if (code >= 0xd800 && code <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        length += 2;  // a surrogate pair: two units, four bytes
        i += 1;
      } else {
        length += 2;
      }
    }
    return length;
  }

  // The script message that names the uploaded text. The text's length in bytes goes with it, so
  // the shell reads it into one buffer of the right size.
  function upload(message) {
    const headers = { 'X-Quirevane-Upload-Length': String(utf8Length(message)) };
    return fetchText('/.quirevane/upload', { method: 'POST', body: message, headers, cache: 'no-store' }).then(
      (response) => {
        if (!response.ok) throw 'the invocation could not be handed to the window shell';
        return response.text();
      });
  }

  // Invocations reach the shell in the order they were made: while a large one is uploading,
  // later ones wait behind it.
  let sending = Promise.resolve();
  let invocationsWaiting = 0;
  function send(message) {
    const large = message.length >= largeInvocation;
    if (!large && invocationsWaiting === 0) return channel.postMessage(message);
    invocationsWaiting += 1;
    const ready = large ? upload(message) : Promise.resolve(message);
    // The reply is wrapped so that the next invocation waits for this one's sending only.
    const sent = sending.then(() => ready).then(
      (text) => { invocationsWaiting -= 1; return { reply: channel.postMessage(text) }; },
      (error) => { invocationsWaiting -= 1; throw error; });
    sending = sent.catch(() => {});
    return sent.then(({ reply }) => reply);
  }

  function invoke(command, args = {}) {
    if (!channel) return Promise.reject('the window shell is not available');
    let message;
    try {
      // Sent as one JSON text: a structured message is copied value by value on the window's
      // thread, which takes seconds for a request carrying megabytes of picture bytes. Raw bytes
      // are not JSON arguments: the native side answers such a call with its argument error.
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? { command: String(command), bytes: true }
                                     : { command: String(command), args: args ?? {} });
    } catch (error) {
      return Promise.reject(String(error));
    }
    // A value comes back as its JSON text, a failure as an object holding its error text.
    return send(message).then(
      (reply) => {
        if (typeof reply === 'string') return JSON.parse(reply);
        throw String(reply.error);
      },
      (error) => { throw String((error && error.message) || error); });
  }

  let nextListenerId = 1;
  const listeners = new Map();

  function unlisten(event, id) {
    if (!listeners.delete(id)) return Promise.resolve();
    return invoke('shell:event.unlisten', { event, eventId: id }).catch(() => {});
  }

  async function listen(event, handler) {
    const id = nextListenerId++;
    listeners.set(id, { event, handler });
    try {
      await invoke('shell:event.listen', { event, eventId: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => { unlisten(event, id); };
  }

  function once(event, handler) {
    let stop = () => {};
    const started = listen(event, (message) => { stop(); handler(message); });
    return started.then((unlistenOnce) => { stop = unlistenOnce; return unlistenOnce; });
  }

  Object.defineProperty(window, '__quirevaneDeliver', {
    value: (text) => {
      const message = JSON.parse(text);
      for (const [id, listener] of [...listeners]) {
        if (listener.event !== message.event) continue;
        try {
          listener.handler({ event: message.event, payload: message.payload, windowLabel: message.windowLabel, id });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });

  const destroy = () => invoke('shell:window.destroy');
  const currentWindow = {
    label: __WINDOW_LABEL__,
    destroy,
    title: () => invoke('shell:window.title'),
    onCloseRequested: (handler) => listen('quirevane://close-requested', async () => {
      let prevented = false;
      const request = { preventDefault() { prevented = true; }, isPreventDefault: () => prevented };
      await handler(request);
      if (!prevented) await destroy();
    }),
    onFocusChanged: (handler) => listen('quirevane://focus', handler),
  };

  const message = (text, options = {}) => {
    const settings = typeof options === 'string' ? { title: options } : (options ?? {});
    return invoke('shell:dialog.message', { ...settings, message: String(text) });
  };
  const dialog = {
    open: (options = {}) => invoke('shell:dialog.open', { options }),
    save: (options = {}) => invoke('shell:dialog.save', { options }),
    message,
    ask: async (text, options = {}) => {
      const settings = typeof options === 'string' ? { title: options } : (options ?? {});
      return (await message(text, { ...settings, buttons: 'YesNo' })) === 'Yes';
    },
    confirm: async (text, options = {}) => {
      const settings = typeof options === 'string' ? { title: options } : (options ?? {});
      return (await message(text, { ...settings, buttons: 'OkCancel' })) === 'Ok';
    },
  };

  const api = {
    invoke,
    event: {
      listen,
      once,
      emit: (event, payload = null) => invoke('shell:event.emit', { event, payload }),
      emitTo: (target, event, payload = null) => invoke('shell:event.emit_to', { target, event, payload }),
    },
    window: currentWindow,
    dialog,
    opener: {
      openUrl: (url) => invoke('shell:opener.open_url', { url }),
      revealItemInDir: (path) => invoke('shell:opener.reveal_item_in_dir', { path }),
    },
    path: {
      documentDir: () => invoke('shell:path.resolve_directory', { directory: 'Document' }),
      join: (...paths) => invoke('shell:path.join', { paths }),
    },
    fs: { stat: (path) => invoke('shell:fs.stat', { path }) },
    process: {
      exit: (code = 0) => invoke('shell:process.exit', { code }),
      restart: () => invoke('shell:process.restart'),
    },
  };
  Object.defineProperty(window, 'quirevane', { value: Object.freeze(api) });
})();
