// The script the window shell injects into its own pages before they run: it defines
// window.quirevane (commands, events, the current window, dialogs, opener, paths, files, process)
// over the "quirevane" script message handler; replies and events come back through
// window.__quirevaneDeliver. Documented in page_api.md. The window's label, as a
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

  // Each invocation is posted with a number of its own, on a line before its text; its reply comes
  // back later with that number, among the messages the shell delivers (below). Invocations reach
  // the shell in the order they were made: while a large one is uploading, later ones wait behind it.
  let sending = Promise.resolve();
  let invocationsWaiting = 0;
  function send(id, message) {
    const large = message.length >= largeInvocation;
    if (!large && invocationsWaiting === 0) {
      channel.postMessage(id + '\n' + message);
      return Promise.resolve();
    }
    invocationsWaiting += 1;
    const ready = large ? upload(message) : Promise.resolve(message);
    const sent = sending.then(() => ready).then(
      (text) => { invocationsWaiting -= 1; channel.postMessage(id + '\n' + text); },
      (error) => { invocationsWaiting -= 1; throw error; });
    sending = sent.catch(() => {});
    return sent;
  }

  let nextInvocationId = 1;
  const pendingInvocations = new Map();  // invocation number -> { resolve, reject }
  const errorText = (error) => String((error && error.message) || error);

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
    const id = nextInvocationId++;
    return new Promise((resolve, reject) => {
      pendingInvocations.set(id, { resolve, reject });
      const failed = (error) => {
        if (pendingInvocations.delete(id)) reject(errorText(error));
      };
      try {
        send(id, message).catch(failed);
      } catch (error) {
        failed(error);
      }
    });
  }

  // A reply holds the invocation's value or its error text; a large one names the shell's address
  // that gives it, once.
  function settle(reply) {
    const pending = pendingInvocations.get(reply.reply);
    if (!pending) return;
    if ('fetch' in reply) {
      fetchText(reply.fetch, { cache: 'no-store' })
        .then((response) => {
          if (!response.ok) throw 'the reply could not be read from the window shell';
          return response.text();
        })
        .then((text) => settle(JSON.parse(text)), (error) => {
          if (pendingInvocations.delete(reply.reply)) pending.reject(errorText(error));
        });
      return;
    }
    pendingInvocations.delete(reply.reply);
    if ('error' in reply) pending.reject(String(reply.error));
    else pending.resolve(reply.value);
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
      if ('reply' in message) {
        settle(message);
        return;
      }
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
