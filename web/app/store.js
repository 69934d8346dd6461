// The source kept in the browser's local storage, so that a reload brings it
// back. Writing it is put off while the person types and done at the latest
// when the page is left; when the browser refuses it (storage full, turned
// off, a source too large), the notice says so.
import { showNotice } from './notice.js';

const STORE_SOURCE = 'quambo.source';
const STORE_NAME = 'quambo.name';
const kDelayMs = 300;

let waiting = null;              // {text, name} not yet written
let timer = null;

function writeNow() {
  clearTimeout(timer);
  timer = null;
  if (waiting === null) return;
  const { text, name } = waiting;
  waiting = null;
  try {
    localStorage.setItem(STORE_SOURCE, text);
    localStorage.setItem(STORE_NAME, name);
  } catch (error) {
    showNotice(`The source could not be kept in this browser (${error.name}: ${error.message}); `
      + 'a reload would bring back the one kept before. Save it to a file.');
  }
}

export function keepSource(text, name, { atOnce = false } = {}) {
  waiting = { text, name };
  if (atOnce) writeNow();
  else if (timer === null) timer = setTimeout(writeNow, kDelayMs);
}

// The kept source, or null.
export function keptSource() {
  try {
    const text = localStorage.getItem(STORE_SOURCE);
    return text === null ? null : { text, name: localStorage.getItem(STORE_NAME) || 'prog.asm' };
  } catch (error) {
    return null;
  }
}

window.addEventListener('pagehide', writeNow);
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') writeNow(); });
