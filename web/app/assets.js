// What the page reads besides its script: the version line, the instruction
// reference, the examples and the program's WebAssembly. The page served from
// a folder fetches them; the single file (quambo.html, which works from disk
// with no network) carries them in a script element of its own,
// #quambo-embedded: the JSON text {version, reference, examples: {name:
// bytes, one character a byte}, wasm: base64}.
// The element goes once it is read: the page's text holds none of it (an
// exercise's hidden tests, say), and the memory of its text is given back.
const embedded = (() => {
  const element = document.getElementById('quambo-embedded');
  if (!element) return null;
  const value = JSON.parse(element.textContent);
  element.remove();
  return value;
})();

const byteArray = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// The program's WebAssembly when the page carries it, else null (quambo.js
// fetches quambo.wasm).
export function embeddedWasm() {
  return embedded ? byteArray(atob(embedded.wasm)) : null;
}

export const isSingleFile = () => embedded !== null;

// {version, reference, examples: Map name -> bytes}
export async function loadAssets() {
  if (embedded) {
    return {
      version: embedded.version,
      reference: embedded.reference,
      examples: new Map(Object.entries(embedded.examples).map(([name, data]) => [name, byteArray(data)])),
    };
  }
  const text = async (name) => (await fetch(name)).text();
  const list = await (await fetch('examples/index.json')).json();
  const examples = new Map(await Promise.all(list.map(async (name) => [name,
    new Uint8Array(await (await fetch(`examples/${name}`)).arrayBuffer())])));
  const [version, reference] = await Promise.all([text('version.txt'), text('instructions.md')]);
  return { version, reference, examples };
}
