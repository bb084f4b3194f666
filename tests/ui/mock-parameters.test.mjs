// The mock plug-in's parameter table is what every page test drives; it must be the plug-in's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PARAMETERS } from './support/parameters.mjs';
import { readParameterLayout } from './support/parameter-sources.mjs';

test("the mock's parameters are the plug-in's, in its order, with its ranges and defaults", async () => {
  const layout = await readParameterLayout(process.cwd());
  assert.deepEqual(PARAMETERS.map((entry) => entry.id), layout.order);

  for (const entry of PARAMETERS) {
    const source = layout.parameters.get(entry.id);
    assert.equal(entry.name, source.name, entry.id);
    if (source.type === 'float') {
      assert.deepEqual([entry.start, entry.end, entry.defaultValue, entry.label],
        [source.min, source.max, source.defaultValue, source.label], entry.id);
    } else if (source.type === 'bool') {
      assert.equal(entry.defaultValue, source.defaultValue, entry.id);
    } else {
      assert.deepEqual([entry.choices, entry.defaultValue], [source.choices, source.defaultIndex], entry.id);
    }
  }
});
