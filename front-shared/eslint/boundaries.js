// Folder boundaries of a front end's source, checked on every import that names a relative path.
//
// The source is split into areas: each folder under `features/` is one area, and so is every other
// top-level folder or file. The areas are laid out in layers, lowest first, and an area may import
// only from areas of lower layers. A layer written as `features/*` holds every feature, and features
// never import each other: what two of them share lives in a lower, shared folder, and the app above
// wires them together. With imports pointing only downwards no two areas can import each other, in
// any number of steps. Areas named in no layer (test support, the entry file) are not checked.
// Tests may import any shared area, whatever its layer: nothing imports a test, so it closes no cycle.
import path from 'node:path';

const FEATURES = 'features/*';

function areaOf(relative) {
  const parts = relative.split(path.sep);
  if (parts[0] === 'features' && parts.length > 2) return `features/${parts[1]}`;
  return parts[0];
}

function layerOf(layers, area) {
  for (let i = 0; i < layers.length; ++i) {
    for (const name of layers[i]) {
      if (name === area || (name === FEATURES && area.startsWith('features/'))) return i;
    }
  }
  return -1;
}

const rule = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep imports between the source folders pointing downwards through the layers' },
    schema: [
      {
        type: 'object',
        properties: {
          src: { type: 'string' },
          layers: { type: 'array', items: { type: 'array', items: { type: 'string' } } },
        },
        required: ['src', 'layers'],
        additionalProperties: false,
      },
    ],
    messages: {
      sibling:
        "The feature '{{from}}' imports the feature '{{to}}': features do not import each other; move what both need to a shared folder, or wire them in the app.",
      upwards: "'{{from}}' imports '{{to}}', which lies above it: imports only point down to {{below}}.",
    },
  },
  create(context) {
    const { src, layers } = context.options[0];
    const srcDir = path.resolve(context.cwd, src);
    const file = context.filename;
    const fromRelative = path.relative(srcDir, file);
    if (fromRelative.startsWith('..') || path.isAbsolute(fromRelative)) return {};
    const from = areaOf(fromRelative);
    const fromLayer = layerOf(layers, from);
    if (fromLayer < 0) return {};
    const isTest = /\.test\.[jt]sx?$/.test(file);
    const featureLayer = layerOf(layers, 'features/x');

    function check(node) {
      const imported = node.source && node.source.value;
      if (typeof imported !== 'string' || !imported.startsWith('.')) return;
      const target = path.resolve(path.dirname(file), imported.split('?')[0]);
      const toRelative = path.relative(srcDir, target);
      if (toRelative.startsWith('..')) return;
      // A folder import names the folder itself; a file at the top names its area with its extension.
      let to = areaOf(toRelative);
      if (to === toRelative && !to.includes('.')) {
        const known = layers.flat().find((name) => name === to || name.startsWith(`${to}.`));
        if (known) to = known;
      }
      if (to === from) return;
      const toLayer = layerOf(layers, to);
      if (toLayer < 0) return;
      if (from.startsWith('features/') && to.startsWith('features/')) {
        context.report({ node: node.source, messageId: 'sibling', data: { from, to } });
        return;
      }
      if (toLayer < fromLayer) return;
      if (isTest && (featureLayer < 0 || toLayer < featureLayer)) return;
      const below = layers.slice(0, fromLayer).flat().join(', ') || 'nothing';
      context.report({ node: node.source, messageId: 'upwards', data: { from, to, below } });
    }

    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};

export const boundaries = { meta: { name: 'front-boundaries' }, rules: { layers: rule } };
