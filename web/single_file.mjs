// Makes quambo.html: the page as one self-contained file that works from disk
// (file://) with no network, as a teacher mails it or puts it on a stick.
// The style sheets and scripts go inline, and so do, as the JSON text of
// #quambo-embedded (web/app/assets.js), the version line, the instruction
// reference, the examples and the program's WebAssembly (base64).
//   node web/single_file.mjs SITE OUT
import { readFileSync, readdirSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node web/single_file.mjs SITE OUT');
  process.exit(2);
}
const read = (name) => readFileSync(path.join(site, name));
const text = (name) => read(name).toString('utf8');

// Inside a script element the text must not close it nor open a comment.
const inlineScript = (code) => code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const inlineStyle = (css) => {
  if (/<\/style/i.test(css)) throw new Error('a style sheet holds "</style"');
  return css;
};

const examples = {};
for (const name of readdirSync(path.join(site, 'examples')).sort()) {
  if (name !== 'index.json') examples[name] = read(path.join('examples', name)).toString('latin1');
}
const embedded = JSON.stringify({
  version: text('version.txt'),
  reference: text('instructions.md'),
  examples,
  wasm: read('quambo.wasm').toString('base64'),
}).replace(/</g, '\\u003c');

let html = text('index.html');
const swap = (pattern, replacement) => {
  if (!pattern.test(html)) throw new Error(`index.html has no ${pattern}`);
  html = html.replace(pattern, () => replacement);
};
swap(/<link rel="stylesheet" href="xterm.css">/, `<style>${inlineStyle(text('xterm.css'))}</style>`);
swap(/<link rel="stylesheet" href="style.css">/, `<style>${inlineStyle(text('style.css'))}</style>`);
swap(/<script src="quambo.js"><\/script>/,
  `<script type="application/json" id="quambo-embedded">${embedded}</script>\n`
  + `<script>${inlineScript(text('quambo.js'))}</script>`);
swap(/<script src="app.js"><\/script>/, `<script>${inlineScript(text('app.js'))}</script>`);
writeFileSync(`${out}.new`, html);
renameSync(`${out}.new`, out);
console.log(`${out}: ${Buffer.byteLength(html)} bytes`);
