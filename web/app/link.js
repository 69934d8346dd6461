// The project link: the source, its data files and the switches in the
// page's address, as `#p=` and the base64url of the deflated JSON text
// {source: {name, text}, files: [{name, data}], switches, input} (`data` a
// file's bytes, one character a byte; `input` the data file the workbench
// reads, '' for typed input). An older link carries the source alone (`#z=`
// deflated or `#s=` as it is, and `&n=` its name) and still opens. An
// exercise link is `#x=` and the base64url of the deflated JSON text {name,
// text}: an exercise file's name and text.
// Reading a link inflates at most kLinkLimit bytes: a link that would give
// more, or that cannot be read, is refused with a notice and the page keeps
// its own files. Every name in it is reduced to a plain file name.
import { utf8, utf8Decoder, bytesToByteString } from './bytes.js';
import { plainFileName } from './names.js';
import { showNotice } from './notice.js';

const kLinkLimit = 4 * 1024 * 1024;
const kDamagedLink = 'the link in the address is damaged or too large';
const kSwitches = new Set(['/Q', '/R', '/T']);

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

// `project`: {source: {name, text}, files: [{name, bytes}], switches: [..],
// input}. The link to it, put into the address too.
export async function makeLink(project) {
  const json = JSON.stringify({
    source: project.source,
    files: project.files.map(({ name, bytes }) => ({ name, data: bytesToByteString(bytes) })),
    switches: project.switches,
    input: project.input || '',
  });
  const fragment = `p=${toBase64Url(await deflated(utf8.encode(json)))}`;
  const url = `${location.href.replace(/#.*$/, '')}#${fragment}`;
  history.replaceState(null, '', url);
  return url;
}

// The link to the exercise {name, text}; the address stays as it is.
export async function makeExerciseLink(exercise) {
  const json = JSON.stringify({ name: exercise.name, text: exercise.text });
  return `${location.href.replace(/#.*$/, '')}#x=${toBase64Url(await deflated(utf8.encode(json)))}`;
}

// Takes the link out of the address once its files are the page's: a reload
// then opens the files as they are now, not the link again.
export function forgetLink() {
  if (location.hash) history.replaceState(null, '', location.href.replace(/#.*$/, ''));
}

const byteArray = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 255);

// The project of a `#p=` link's JSON text, or null when it is not one.
function projectOf(json) {
  const value = JSON.parse(json);
  if (!value || typeof value !== 'object' || !value.source || typeof value.source.text !== 'string') return null;
  const files = [];
  const dropped = [];
  for (const file of Array.isArray(value.files) ? value.files : []) {
    if (!file || typeof file.data !== 'string') return null;
    const name = plainFileName(file.name, '');
    if (name === '') dropped.push(String(file.name));
    else files.push({ name, bytes: byteArray(file.data) });
  }
  const switches = (Array.isArray(value.switches) ? value.switches : []).map((s) => String(s).toUpperCase())
    .filter((s) => kSwitches.has(s));
  return {
    source: { name: plainFileName(value.source.name), text: value.source.text },
    files,
    dropped,
    switches,
    input: typeof value.input === 'string' ? plainFileName(value.input, '') : '',
  };
}

// The exercise of an `#x=` link's JSON text, {exercise: {name, text}}, or null.
function exerciseOf(json) {
  const value = JSON.parse(json);
  if (!value || typeof value !== 'object' || typeof value.text !== 'string') return null;
  return { exercise: { name: plainFileName(value.name, 'exercise.toml'), text: value.text } };
}

// The address's project (see projectOf; an older link gives the source alone)
// or exercise ({exercise}), or null when it has none or it is refused.
export async function linkedProject() {
  const fields = new URLSearchParams(location.hash.slice(1));
  if (!['p', 'z', 's', 'x'].some((key) => fields.has(key))) return null;
  try {
    if (fields.has('x')) {
      const bytes = await inflated(fromBase64Url(fields.get('x')), kLinkLimit);
      const exercise = bytes === null ? null : exerciseOf(utf8Decoder.decode(bytes));
      if (exercise) return exercise;
    } else if (fields.has('p')) {
      const bytes = await inflated(fromBase64Url(fields.get('p')), kLinkLimit);
      const project = bytes === null ? null : projectOf(utf8Decoder.decode(bytes));
      if (project) return project;
    } else {
      let bytes = null;
      if (fields.has('z')) {
        bytes = await inflated(fromBase64Url(fields.get('z')), kLinkLimit);
      } else if (fields.get('s').length <= Math.ceil((kLinkLimit * 4) / 3)) {
        bytes = fromBase64Url(fields.get('s'));
      }
      if (bytes !== null) {
        const name = plainFileName(fields.get('n') || 'prog.asm');
        return { source: { name, text: utf8Decoder.decode(bytes) }, files: [], dropped: [], switches: null, input: null };
      }
    }
  } catch (e) {
    // Not base64, not deflated, or not the JSON of a project: damaged.
  }
  showNotice(kDamagedLink);
  return null;
}
