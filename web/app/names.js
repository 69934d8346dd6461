// File names from outside the page (a link, an upload, the script interface)
// name files in the page's one folder and nothing else: a plain name, with no
// folder in it, that is not "." or "..", not empty, and without a NUL.

const kPlain = /^[^/\\\0]+$/;

export function isPlainFileName(name) {
  return typeof name === 'string' && kPlain.test(name) && name !== '.' && name !== '..';
}

// The last part of a path given from outside (a link's name, an uploaded
// file's), or `fallback` when nothing plain is left of it.
export function plainFileName(name, fallback = 'prog.asm') {
  const text = String(name ?? '');
  const last = text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  return isPlainFileName(last) ? last : fallback;
}

// For the script interface: a plain name as it is, anything else refused.
export function checkedFileName(name) {
  if (!isPlainFileName(name)) {
    throw new Error(`not a plain file name in the page's folder: ${JSON.stringify(String(name))}`);
  }
  return name;
}
