// The page's notice line (#notice): what the page could not do on its own
// (keep the source, read a link), said once until it is closed.
const $ = (id) => document.getElementById(id);

export function showNotice(text) {
  $('notice-text').textContent = text;
  $('notice').hidden = false;
}

function clearNotice() {
  $('notice-text').textContent = '';
  $('notice').hidden = true;
}

export function noticeText() {
  return $('notice').hidden ? '' : $('notice-text').textContent;
}

$('notice-close').addEventListener('click', clearNotice);
