// The page-side calling interface, injected at document start into the top frame. Each call
// carries an id; the program settles it with {ok, value} or {ok: false, error}, so a rejection
// carries the bare text.
(() => {
  if (window.__KORVANE__) return;
  // Only this script, in the top frame, knows the key; the program answers nothing without it.
  const channelKey = '@KORVANE_CHANNEL_KEY@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.korvane;
  const pending = new Map();
  const callbacks = new Map();
  let nextCallId = 1;
  let nextHandlerId = 1;

  function invoke(cmd, args) {
    if (!port) return Promise.reject('IPC is not available in this page');
    const id = nextCallId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        port.postMessage(JSON.stringify({ id, cmd, args: args === undefined ? {} : args, key: channelKey }));
      } catch (err) {
        pending.delete(id);
        reject(String(err));
      }
    });
  }

  function settle(id, envelope) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (envelope && envelope.ok === true) call.resolve(envelope.value);
    else call.reject(envelope ? envelope.error : 'no reply');
  }

  async function listen(event, handler) {
    const id = nextHandlerId++;
    callbacks.set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (err) {
      callbacks.delete(id);
      throw err;
    }
    return async () => {
      callbacks.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId: id });
    };
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function deliver(id, event) {
    const handler = callbacks.get(id);
    if (handler) handler(event);
  }

  Object.defineProperty(window, '__KORVANE__', {
    value: Object.freeze({ invoke, listen, emit, __settle: settle, __deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
