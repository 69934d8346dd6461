// Bytes and text: the script interface hands out byte strings (one character
// per byte); the page stores text as UTF-8.
export const utf8 = new TextEncoder();
export const utf8Decoder = new TextDecoder();

export function bytesToByteString(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

export const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

export function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return utf8.encode(String(data));
}

// Lets the browser draw and handle events: a task of its own, not a timer
// (timers are slowed down when nested).
const channel = new MessageChannel();
const ticks = [];
channel.port1.onmessage = () => ticks.shift()();
export const nextTask = () => new Promise((resolve) => { ticks.push(resolve); channel.port2.postMessage(0); });
