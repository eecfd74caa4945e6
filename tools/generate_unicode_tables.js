// Writes src/text/unicode_tables.inc, the Unicode 13.0 range tables behind is_printable,
// is_grapheme_extend and is_white_space, from the Unicode Character Database 13.0 as shipped by the
// npm package @unicode/unicode-13.0.0 (pinned in package.json). The file holds the tables only; the
// lookups that include it are hand-written, in src/text/unicode_properties.cpp.
//
//   cd tools && npm ci && node generate_unicode_tables.js
//
// The output is laid out the way clang-format (the repository's .clang-format) lays it out, so
// clang-format leaves it unchanged; this script does not run clang-format. It checks the data before
// writing: the general categories must cover every code point exactly once.

import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PACKAGE = '@unicode/unicode-13.0.0';
const CODE_SPACE = 0x110000;
const here = dirname(fileURLToPath(import.meta.url));
const outputPath = join(here, '..', 'src', 'text', 'unicode_tables.inc');

// Where the package is, or null when npm ci has not installed it.
function findPackage() {
  try {
    return dirname(createRequire(import.meta.url).resolve(`${PACKAGE}/package.json`));
  } catch (error) {
    if (error.code === 'MODULE_NOT_FOUND') return null;
    throw error;
  }
}

const packageDir = findPackage();
if (packageDir === null) {
  console.error(
      `generate_unicode_tables.js: the package ${PACKAGE} is missing: run \`npm ci\` in ` +
      `${here} (it fetches the package from the npm registry)`);
  process.exit(1);
}
const packageVersion = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).version;

// The property's ranges as [first, last] pairs, inclusive. The package gives half-open ranges.
async function loadRanges(property) {
  const module = await import(join(packageDir, property, 'ranges.mjs'));
  return module.default.map((range) => [range.begin, range.end - 1]);
}

function fill(set, ranges) {
  for (const [first, last] of ranges) set.fill(1, first, last + 1);
}

// Sorted, merged [first, last] ranges of the code points marked in a set.
function rangesOf(set) {
  const ranges = [];
  for (let c = 0; c < CODE_SPACE; ++c) {
    if (!set[c]) continue;
    const first = c;
    while (c + 1 < CODE_SPACE && set[c + 1]) ++c;
    ranges.push([first, c]);
  }
  return ranges;
}

function check(condition, message) {
  if (!condition) throw new Error(`unexpected Unicode data: ${message}`);
}

// The thirty general categories, each with its short alias; together they cover the code space.
const GENERAL_CATEGORIES = {
  Lu: 'Uppercase_Letter', Ll: 'Lowercase_Letter', Lt: 'Titlecase_Letter',
  Lm: 'Modifier_Letter', Lo: 'Other_Letter', Mn: 'Nonspacing_Mark', Mc: 'Spacing_Mark',
  Me: 'Enclosing_Mark', Nd: 'Decimal_Number', Nl: 'Letter_Number', No: 'Other_Number',
  Pc: 'Connector_Punctuation', Pd: 'Dash_Punctuation', Ps: 'Open_Punctuation',
  Pe: 'Close_Punctuation', Pi: 'Initial_Punctuation', Pf: 'Final_Punctuation',
  Po: 'Other_Punctuation', Sm: 'Math_Symbol', Sc: 'Currency_Symbol', Sk: 'Modifier_Symbol',
  So: 'Other_Symbol', Zs: 'Space_Separator', Zl: 'Line_Separator', Zp: 'Paragraph_Separator',
  Cc: 'Control', Cf: 'Format', Cs: 'Surrogate', Co: 'Private_Use', Cn: 'Unassigned',
};
const NOT_PRINTABLE_CATEGORIES = ['Cc', 'Cf', 'Cs', 'Co', 'Cn', 'Zl', 'Zp', 'Zs'];

const coverage = new Uint8Array(CODE_SPACE);
const notPrintable = new Uint8Array(CODE_SPACE);
for (const [alias, name] of Object.entries(GENERAL_CATEGORIES)) {
  const ranges = await loadRanges(`General_Category/${name}`);
  for (const [first, last] of ranges) {
    for (let c = first; c <= last; ++c) coverage[c] += 1;
  }
  if (NOT_PRINTABLE_CATEGORIES.includes(alias)) fill(notPrintable, ranges);
}
check(coverage.every((count) => count === 1), 'general categories do not partition the code space');
check(notPrintable[0x20] === 1, 'U+0020 is not Zs');
notPrintable[0x20] = 0;

const graphemeExtend = new Uint8Array(CODE_SPACE);
fill(graphemeExtend, await loadRanges('Binary_Property/Grapheme_Extend'));
const whiteSpace = new Uint8Array(CODE_SPACE);
fill(whiteSpace, await loadRanges('Binary_Property/White_Space'));

const tables = [
  {
    name: 'NOT_PRINTABLE',
    comment: 'General categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, without U+0020 SPACE.',
    ranges: rangesOf(notPrintable),
  },
  { name: 'GRAPHEME_EXTEND', comment: 'Grapheme_Extend.', ranges: rangesOf(graphemeExtend) },
  { name: 'WHITE_SPACE', comment: 'White_Space.', ranges: rangesOf(whiteSpace) },
];

const hex = (c) => `0x${c.toString(16).toUpperCase().padStart(6, '0')}`;
const PER_LINE = 4;  // "    " and four "{0x000000, 0x00001F}, " fit in 100 columns.

function emitTable({ name, comment, ranges }) {
  const lines = [`// ${comment} ${ranges.length} ranges.`];
  lines.push(`constexpr CodePointRange ${name}[] = {`);
  for (let i = 0; i < ranges.length; i += PER_LINE) {
    const row = ranges.slice(i, i + PER_LINE).map(([f, l]) => `{${hex(f)}, ${hex(l)}}`);
    lines.push(`    ${row.join(', ')},`);
  }
  lines.push('};');
  return lines.join('\n');
}

const source = `\
// Generated file, do not edit. Regenerate: cd tools && npm ci && node generate_unicode_tables.js
// Data: Unicode 13.0 from the npm package ${PACKAGE} ${packageVersion}. Inclusive ranges of code
// points, sorted and merged, for src/text/unicode_properties.cpp, which defines CodePointRange.

${tables.map(emitTable).join('\n\n')}
`;

writeFileSync(outputPath, source);
for (const { name, ranges } of tables) console.log(`${name}: ${ranges.length} ranges`);
console.log(`wrote ${outputPath}`);
