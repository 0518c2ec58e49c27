/*
 * Builds the scripts the shell puts into its page. bridge_script() assembles, once, the bridge
 * that installs window.__quobel: invoke posts [name, args JSON] (plus 'file' when asked) to the
 * quobel message handler and routes the answer by its tag, to plain decoding, slice collection,
 * text handed over by the extension, or a file's bytes. Events reach the page through __deliver in
 * batches; those with no listener yet are kept, up to 1000 per name, until listen is called. The
 * dialog and opener scripts return at once without window.__quobel, so they must run after the
 * bridge script.
 */
#include "platform/shell/page_scripts.hpp"

#include <string>

#include "platform/shell/bridge.hpp"

namespace shell {

namespace {

// The bridge's body; the reply tags' declaration goes before it (bridge_script()).
constexpr std::string_view kBridgeBody = R"JS(
  if (window.__quobel) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quobel;
  if (!handler) return;
  const listeners = new Map();
  const waiting = new Map();
  const KEEP = 1000;
  // Answers start with a tag (TAG, declared from the native side's own list): TEXT and a plain
  // string value, JSON and the value's JSON, ERROR and the error text; SLICED and a number for an
  // answer too large for one message, taken a slice at a time (SLICE with more to come, LAST_SLICE
  // the last); HANDED_OVER and a number for a large answer that the page's extension handed over
  // already (room, then take); FILE and a number for a file whose bytes the extension handed over
  // (takeFile), which a call asking for a file may get: its value is then { mime, bytes } with the
  // file's bytes as a Uint8Array.
  const textOf = (reply) => typeof reply === 'string' ? reply : reply && typeof reply.message === 'string' ? reply.message : String(reply);
  const send = (message) => handler.postMessage(message).then(textOf, textOf);
  const decode = (answer) => {
    if (answer[0] === TAG.TEXT) return answer.slice(1);
    if (answer[0] === TAG.JSON) return JSON.parse(answer.slice(1));
    throw new Error(answer[0] === TAG.ERROR ? answer.slice(1) : answer);
  };
  const collect = async (number) => {
    const slices = [];
    for (;;) {
      const slice = await send([SLICE_CALL, number]);
      if (slice[0] !== TAG.SLICE && slice[0] !== TAG.LAST_SLICE) return decode(slice);
      slices.push(slice.slice(1));
      if (slice[0] === TAG.LAST_SLICE) return decode(slices.join(''));
    }
  };
  const handed = new Map();
  let room = null;
  let roomTimer = 0;
  // One byte array for every large answer in a run: fresh memory costs a fault per page.
  const roomFor = (length) => {
    if (!room || room.length < length) room = new Uint8Array(length);
    clearTimeout(roomTimer);
    roomTimer = setTimeout(() => { room = null; }, 30000);
    return room;
  };
  const take = (number, length, ascii) => {
    const bytes = room.subarray(0, length);
    handed.set(number, new TextDecoder(ascii ? 'latin1' : 'utf-8', { ignoreBOM: true }).decode(bytes));
  };
  const handedOver = (number) => {
    const text = handed.get(Number(number));
    handed.delete(Number(number));
    return decode(text === undefined ? TAG.ERROR + 'no answer was handed over under ' + number : text);
  };
  const files = new Map();
  // A file's bytes are the page's own to keep or give away (pdf.js moves them to its worker).
  const fileRoom = (length) => new Uint8Array(length);
  const takeFile = (number, bytes, mime) => {
    files.set(number, { mime: String(mime), bytes });
  };
  const fileTaken = (number) => {
    const file = files.get(Number(number));
    files.delete(Number(number));
    if (file === undefined) throw new Error('no file was handed over under ' + number);
    return file;
  };
  const call = (name, args, options) => {
    let text;
    try {
      text = args === undefined || args === null ? '{}' : JSON.stringify(args);
    } catch (e) {
      return Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    const message = options && options.file ? [String(name), text, 'file'] : [String(name), text];
    return send(message).then((answer) =>
      answer[0] === TAG.SLICED ? collect(answer.slice(1))
        : answer[0] === TAG.HANDED_OVER ? handedOver(answer.slice(1))
        : answer[0] === TAG.FILE ? fileTaken(answer.slice(1))
        : decode(answer));
  };
  const run = (fn, ev) => { try { fn(ev); } catch (e) { console.error(e); } };
  const deliverOne = (name, payloadText) => {
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { payload = null; }
    const ev = { event: name, payload };
    const set = listeners.get(name);
    if (!set || set.size === 0) {
      let kept = waiting.get(name);
      if (!kept) waiting.set(name, (kept = []));
      if (kept.length < KEEP) kept.push(ev);
      return;
    }
    for (const fn of [...set]) run(fn, ev);
  };
  // A delivery: the events that came while the page handled the previous one, as a JSON array of
  // each event's name and payload text in turn.
  const deliver = (text) => {
    let list = null;
    try { list = JSON.parse(text); } catch (e) { list = null; }
    if (!Array.isArray(list)) return;
    for (let i = 0; i + 1 < list.length; i += 2) deliverOne(String(list[i]), String(list[i + 1]));
  };
  const listen = (name, fn) => {
    if (typeof fn !== 'function') throw new TypeError('listener must be a function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(fn);
    const kept = waiting.get(name);
    if (kept) {
      waiting.delete(name);
      for (const ev of kept) run(fn, ev);
    }
    return () => { set.delete(fn); };
  };
  Object.defineProperty(window, '__quobel', {
    value: Object.freeze({ invoke: call, listen, __deliver: deliver, __room: roomFor, __take: take, __takeFile: takeFile, __fileRoom: fileRoom }),
    writable: false, configurable: false, enumerable: false,
  });
  handler.postMessage([READY_CALL, '{}']).catch(() => {});
})();)JS";

}  // namespace

// The script is built on first use inside a function-local static, so every caller gets a
// reference to the same string, valid until the program ends.
const std::string& bridge_script() {
  static const std::string script = [] {
    // The text opens an arrow function that kBridgeBody closes with "})();", which is why the
    // body's early returns are legal. SLICE_CALL and READY_CALL are declared before the body
    // because the body uses them. Their values go between single quotes unescaped, so they must
    // hold no single quote or backslash.
    std::string text = "(() => {\n  " + reply_tag_script() + "\n  const SLICE_CALL = '" + std::string(kSliceCall) +
                       "';\n  const READY_CALL = '" + std::string(kReadyCall) + "';";
    // Appended after the tag declaration and the two call names, since the body refers to TAG and
    // both names.
    text += kBridgeBody;
    return text;
  }();
  return script;
}

// alert posts its message and returns at once without blocking the page or waiting for the answer.
// confirm returns the promise of the invoke call, not a boolean, so the page must await it to read
// the choice.
const std::string_view kDialogScript = R"JS((() => {
  if (!window.__quobel) return;
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = (message) => {
    window.__quobel.invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = (message) => window.__quobel.invoke('plugin:dialog|confirm', { message: text(message) });
})();)JS";

const std::string_view kOpenerScript = R"JS((() => {
  if (!window.__quobel) return;
  const external = /^(https?:\/\/|mailto:|tel:)/;
  const install = () => {
    document.body.addEventListener('click', (e) => {
      const link = e.target && e.target.closest ? e.target.closest('a') : null;
      if (!link) return;
      const href = link.href;
      if (href && external.test(href) && link.target === '_blank') {
        e.preventDefault();
        window.__quobel.invoke('plugin:opener|open_url', { url: href }).catch((err) => console.error(err));
      }
    });
  };
  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else window.addEventListener('DOMContentLoaded', install);
})();)JS";

}  // namespace shell
