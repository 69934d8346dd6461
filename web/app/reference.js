// The hover help for a mnemonic: its row of the instruction reference
// (docs/instructions.md, shipped with the page), read from the reference's
// two tables: the instructions (code, names, effect, flags) and the kinds of
// addressing (the instructions of each kind and the value M they use).

const cells = (line) => line.slice(1, line.lastIndexOf('|')).split('|').map((c) => c.trim().replace(/`/g, ''));

// name -> the lines of its help: the heading, the effect, the flags, the addressing.
export function instructionHelp(markdown) {
  const help = new Map();
  const addressing = new Map();  // name -> "direct addressing: the byte at address n"
  let table = '';
  for (const line of markdown.split('\n')) {
    if (!line.startsWith('|')) { table = ''; continue; }
    const row = cells(line);
    if (row[0] === 'kind' || row[0] === 'code') { table = row[0]; continue; }
    if (/^-+$/.test(row[0]) || row.length < 3) continue;
    if (table === 'kind') {
      for (const name of row[1].split(/[\s,]+/)) addressing.set(name, `${row[0]} addressing: ${row[2]}`);
    } else if (table === 'code') {
      const [first] = row[0].split('-').map(Number);
      const names = row[1].split(/\s+/);
      names.forEach((name, i) => {
        const effect = names.length > 1 ? `${names.join(' / ')}: ${row[2]}` : row[2];
        const lines = [`${name}, code ${first + i}`, effect];
        if (row[3]) lines.push(`flags: ${row[3]}`);
        help.set(name, lines);
      });
    }
  }
  for (const [name, lines] of help) {
    if (addressing.has(name)) lines.push(addressing.get(name));
  }
  return help;
}
