// The share link: the source in the page's address (`#z=` deflated or `#s=`
// as it is, in base64url, and `&n=` its name). Reading one inflates at most
// kLinkLimit bytes: a link that would give more, or that cannot be read, is
// refused with a notice and the page keeps its own source.
import { utf8, utf8Decoder, bytesToByteString } from './bytes.js';
import { plainFileName } from './names.js';
import { showNotice } from './notice.js';

const kLinkLimit = 4 * 1024 * 1024;
const kDamagedLink = 'the link in the address is damaged or too large';

function toBase64Url(bytes) {
  return btoa(bytesToByteString(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function fromBase64Url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (c) => c.charCodeAt(0));
}

async function deflated(bytes) {
  const response = new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw')));
  return new Uint8Array(await response.arrayBuffer());
}

// Inflates `bytes`, giving up past `limit` bytes (null then).
async function inflated(bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.length;
    if (length > limit) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const whole = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

// The link for this source: compressed when that makes it shorter (and the
// browser can), else as it is; put into the address too.
export async function makeLink(source, name) {
  const bytes = utf8.encode(source);
  let fragment = `s=${toBase64Url(bytes)}`;
  try {
    const packed = `z=${toBase64Url(await deflated(bytes))}`;
    if (packed.length < fragment.length) fragment = packed;
  } catch (e) {
    // No compression in this browser: the plain form it is.
  }
  fragment += `&n=${encodeURIComponent(name)}`;
  const url = `${location.origin}${location.pathname}${location.search}#${fragment}`;
  history.replaceState(null, '', url);
  return url;
}

// The address's source as {text, name}, or null when it has none or it is
// refused.
export async function linkedSource() {
  const fields = new URLSearchParams(location.hash.slice(1));
  if (!fields.has('z') && !fields.has('s')) return null;
  const name = plainFileName(fields.get('n') || 'prog.asm');
  try {
    let bytes = null;
    if (fields.has('z')) {
      bytes = await inflated(fromBase64Url(fields.get('z')), kLinkLimit);
    } else if (fields.get('s').length <= Math.ceil((kLinkLimit * 4) / 3)) {
      bytes = fromBase64Url(fields.get('s'));
    }
    if (bytes !== null) return { text: utf8Decoder.decode(bytes), name };
  } catch (e) {
    // Not base64, or not deflated: damaged.
  }
  showNotice(kDamagedLink);
  return null;
}
