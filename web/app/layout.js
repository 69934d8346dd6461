// The layout's moving parts: the two views (the workbench and the classic
// terminal) as tabs, the terminal fitted to its pane whenever the pane's size
// changes, and the touch keys under the terminal (Escape, Enter and a step)
// for a screen with no keyboard of its own. The arrangement of the panes is
// the style sheet's (style.css): side by side on a wide screen, stacked on a
// narrow one.
import { term, fitTerminal } from './terminal.js';

const $ = (id) => document.getElementById(id);
const kViews = [['tab-workbench', 'workbench'], ['tab-classic', 'classic']];

export function showView(name) {
  for (const [tab, panel] of kViews) {
    const chosen = panel === name;
    $(tab).setAttribute('aria-selected', String(chosen));
    $(tab).tabIndex = chosen ? 0 : -1;
    $(panel).hidden = !chosen;
  }
  if (name === 'classic') fitTerminal();
}
for (const [tab, panel] of kViews) {
  $(tab).addEventListener('click', () => showView(panel));
  // The tab list's keys: the arrows move between the tabs.
  $(tab).addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const other = kViews.find(([t]) => t !== tab);
    showView(other[1]);
    $(other[0]).focus();
  });
}

let fitDue = false;
export function fitLayout() {
  if (fitDue) return;
  fitDue = true;
  requestAnimationFrame(() => {
    fitDue = false;
    fitTerminal();
  });
}
new ResizeObserver(fitLayout).observe($('terminal'));

// A touch key types into the terminal as the keyboard does, and leaves the
// focus where it was (a touch keyboard stays open).
for (const button of document.querySelectorAll('#touch-keys button')) {
  button.addEventListener('pointerdown', (event) => event.preventDefault());
  button.addEventListener('click', () => term.input(JSON.parse(`"${button.dataset.key}"`), true));
}
