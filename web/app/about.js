// About: the version and the instruction reference (docs/instructions.md)
// rendered as HTML (headings, tables), with a search box that shows only the
// rows and paragraphs holding the words typed and says how many there are.
import { marked } from 'marked';
import { cancelOnEscape } from './dialog.js';

const $ = (id) => document.getElementById(id);

let items = [];                  // what the search looks through: rows, paragraphs, items, code

export function showReference(markdown, version) {
  $('version').textContent = version.trim();
  const body = $('instructions');
  body.innerHTML = marked.parse(markdown, { gfm: true });
  for (const table of body.querySelectorAll('table')) {
    // A wide table scrolls by itself, never the dialog.
    const box = document.createElement('div');
    box.className = 'table-box';
    box.tabIndex = 0;
    table.replaceWith(box);
    box.append(table);
  }
  items = [...body.querySelectorAll('tbody tr, p, li, pre')];
}

function search() {
  const words = $('reference-search').value.toLowerCase().split(/\s+/).filter((w) => w !== '');
  let shown = 0;
  for (const item of items) {
    const text = item.textContent.toLowerCase();
    const match = words.every((w) => text.includes(w));
    item.hidden = !match;
    if (match) shown += 1;
  }
  for (const box of $('instructions').querySelectorAll('.table-box')) {
    box.hidden = words.length > 0 && !box.querySelector('tbody tr:not([hidden])');
  }
  $('reference-found').textContent = words.length === 0 ? ''
    : `${shown} ${shown === 1 ? 'match' : 'matches'}`;
}

$('reference-search').addEventListener('input', search);
cancelOnEscape($('about'), () => $('about').close());
$('about-button').addEventListener('click', () => {
  $('about').showModal();
  $('reference-search').focus();
});
