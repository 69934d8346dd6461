// The page's question: a modal dialog (#ask) with a title, a text and a row
// of buttons, the first one the answer Enter gives. Tab moves between the
// buttons, Escape is "cancel"; the focus goes back where it was.
const $ = (id) => document.getElementById(id);

let answer = null;               // resolves the question being asked
const waiters = [];              // resolved when the next question is asked

// Resolves when the next question is asked.
export const nextQuestion = () => new Promise((resolve) => waiters.push(resolve));

// `choices`: [{label, value}]; resolves to the value of the button chosen,
// 'cancel' for Escape.
export function ask({ title, text, choices }) {
  const dialog = $('ask');
  if (answer) finish('cancel');
  const before = document.activeElement;
  $('ask-title').textContent = title;
  $('ask-text').textContent = text;
  const row = $('ask-choices');
  row.textContent = '';
  for (const { label, value } of choices) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.value = value;
    button.addEventListener('click', () => finish(value));
    row.append(button);
  }
  dialog.showModal();
  row.firstElementChild.focus();
  for (const resolve of waiters.splice(0)) resolve();
  return new Promise((resolve) => {
    answer = (value) => {
      answer = null;
      if (before && before.isConnected && typeof before.focus === 'function') before.focus();
      resolve(value);
    };
  });
}

function finish(value) {
  const dialog = $('ask');
  if (dialog.open) dialog.close();
  if (answer) answer(value);
}

export const asking = () => answer !== null;

// Escape closes `dialog` with `cancel()`: the page's own handling, the same
// in every browser (one engine leaves a modal dialog open when a driver's
// Escape reaches it), and the browser's own cancel goes the same way.
export function cancelOnEscape(dialog, cancel) {
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    cancel();
  });
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    cancel();
  });
}
cancelOnEscape($('ask'), () => finish('cancel'));
