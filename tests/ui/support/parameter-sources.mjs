// Reads the parameter layout and the factory presets from the C++ sources, so
// page and manual tests compare against what the plug-in really builds rather
// than a copy that can drift.
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const NUMBER = /(?<![\w.])[+-]?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?f?/g;

function numbersIn(text) {
  return [...text.matchAll(NUMBER)].map((match) => Number.parseFloat(match[0].replace(/f$/, '')));
}

// Splits at top-level semicolons, ignoring those inside brackets and strings.
function statementsOf(body) {
  const statements = [];
  let depth = 0;
  let inString = false;
  let start = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if ('({['.includes(c)) depth++;
    else if (')}]'.includes(c)) depth--;
    else if (c === ';' && depth === 0) {
      statements.push(body.slice(start, i));
      start = i + 1;
    }
  }
  return statements;
}

function stripComments(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
}

function functionBody(source, signature) {
  const at = source.indexOf(signature);
  if (at < 0) throw new Error(`${signature} not found`);
  const open = source.indexOf('{', at);
  let depth = 0;
  for (let i = open; i < source.length; i++) {
    if (source[i] === '{') depth++;
    else if (source[i] === '}' && --depth === 0) return source.slice(open + 1, i);
  }
  throw new Error(`unbalanced body of ${signature}`);
}

async function idStrings(root) {
  const header = stripComments(await readFile(path.join(root, 'src/plugin/ParameterIds.h'), 'utf8'));
  const ids = new Map();
  for (const match of header.matchAll(/constexpr\s+const\s+char\s*\*\s*(\w+)\s*=\s*"([^"]*)"/g)) {
    ids.set(match[1], match[2]);
  }
  const all = header.match(/all\s*\[\s*\]\s*=\s*\{([^}]*)\}/);
  const order = all ? all[1].split(',').map((name) => ids.get(name.trim())).filter(Boolean) : [];
  return { ids, order };
}

// Returns { order, declaredOrder, parameters }: the ids as the layout creates
// them, the ids as ids::all lists them, and Map(id -> description) where a
// description is { type: 'float', name, min, max, defaultValue, label },
// { type: 'bool', name, defaultValue } or { type: 'choice', name, choices, defaultIndex }.
export async function readParameterLayout(root) {
  const { ids, order } = await idStrings(root);
  const source = stripComments(await readFile(path.join(root, 'src/plugin/ParameterLayout.cpp'), 'utf8'));
  const body = functionBody(source, 'createParameterLayout()');
  const parameters = new Map();
  const created = [];
  for (const statement of statementsOf(body)) {
    const idMatch = statement.match(/ids::(\w+)/);
    if (!idMatch) continue;
    const id = ids.get(idMatch[1]);
    if (id === undefined) throw new Error(`unknown id constant ${idMatch[1]}`);
    const strings = [...statement.matchAll(/"([^"]*)"/g)].map((match) => match[1]);
    const afterId = statement.slice(statement.indexOf(idMatch[0]));
    const name = (afterId.match(/"([^"]*)"/) ?? [])[1];
    let description;
    if (/AudioParameterChoice/.test(statement)) {
      const choice = statement.match(/StringArray\s*\{([^}]*)\}\s*,\s*(\d+)/);
      description = {
        type: 'choice', name,
        choices: [...choice[1].matchAll(/"([^"]*)"/g)].map((match) => match[1]),
        defaultIndex: Number(choice[2]),
      };
    } else if (/addBool|AudioParameterBool/.test(statement)) {
      description = { type: 'bool', name, defaultValue: /\btrue\b/.test(afterId.slice(afterId.indexOf(name) + name.length)) };
    } else {
      const range = statement.match(/(linearRange|centredRange)\s*\(([^)]*)\)/);
      if (!range) throw new Error(`no range for ${id}`);
      const [min, max] = numbersIn(range[2]);
      const afterRange = statement.slice(statement.indexOf(range[0]) + range[0].length);
      description = {
        type: 'float', name, min, max,
        defaultValue: numbersIn(afterRange)[0],
        label: strings[strings.length - 1],
      };
    }
    parameters.set(id, description);
    created.push(id);
  }
  return { order: created, declaredOrder: order, parameters };
}

// Returns [{ name, values: { id: value } }] in program order.
export async function readFactoryPresets(root) {
  const source = stripComments(await readFile(path.join(root, 'src/plugin/FactoryPresets.cpp'), 'utf8'));
  const fields = source.match(/struct\s+Settings\s*\{\s*float\s+([^;]*);/)[1]
    .split(',').map((field) => field.trim());
  const body = functionBody(source, 'createFactoryPresets()');
  return [...body.matchAll(/makePreset\s*\(\s*"([^"]*)"\s*,\s*\{([^}]*)\}/g)].map((match) => {
    const numbers = numbersIn(match[2]);
    if (numbers.length !== fields.length) throw new Error(`preset ${match[1]} has ${numbers.length} values`);
    return { name: match[1], values: Object.fromEntries(fields.map((field, i) => [field, numbers[i]])) };
  });
}
