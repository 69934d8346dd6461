// The page's notice line (#notice): what the page could not do on its own
// (keep a file, read a link) or what can still be undone, said until it is
// closed, with at most one action button (Undo). Every notice is also said
// in the page's live region (#announce), which screen readers read out.
const $ = (id) => document.getElementById(id);

let action = null;               // what the notice's button does

// Says `text` to whoever listens: the live region, read out by screen readers.
export function announce(text) {
  const region = $('announce');
  region.textContent = '';
  // A new node, so that the same words said twice are read twice.
  requestAnimationFrame(() => { region.textContent = text; });
}

// `act`: {label, run} for the notice's button, or none.
export function showNotice(text, act = null) {
  $('notice-text').textContent = text;
  action = act;
  $('notice-action').hidden = act === null;
  if (act) $('notice-action').textContent = act.label;
  $('notice').hidden = false;
  announce(text);
}

function clearNotice() {
  $('notice-text').textContent = '';
  $('notice').hidden = true;
  action = null;
}

export function noticeText() {
  return $('notice').hidden ? '' : $('notice-text').textContent;
}

$('notice-close').addEventListener('click', clearNotice);
$('notice-action').addEventListener('click', () => {
  const run = action && action.run;
  clearNotice();
  if (run) run();
});
