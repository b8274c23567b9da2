'use strict';

// npm run demo [request text]
//
// What kelvo_indexer is for, end to end on the data in examples/: a request comes with
// 200 real MCP tool definitions; instead of sending them all to the model, the host
// sends only the tools its search finds for the request, each pruned to the properties
// that matter. The add-on builds the catalog of chunks, the host scores them (here with
// a tiny keyword scorer), and the add-on recomposes the pruned tools. Skills go the same
// way: the add-on indexes a folder of skill documents into chunks, the host scores them,
// and the add-on rebuilds the best skill reduced to the parts that matter.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const kelvo = require('..');
const { keywordScorer } = require('./keyword-scorer');

const DEFAULT_REQUEST = 'Review the open pull requests of my GitHub repository and comment on the failing ones';

// How many tools the host's search keeps for a request.
const KEPT_TOOLS = 6;

// The skill documents of the example, and how many chunks of the best one the search keeps.
const SKILLS_DIR = path.join(__dirname, 'skills');
const KEPT_SKILL_CHUNKS = 3;

// Approximate tokens by the add-on's own rule: ASCII characters weigh 1, others 2;
// half the weight, rounded down, plus 1.
function approxTokens(text) {
  let weight = 0;
  for (const ch of text) weight += ch.codePointAt(0) < 128 ? 1 : 2;
  return Math.floor(weight / 2) + 1;
}

const tokensOf = (values) => values.reduce((sum, value) => sum + approxTokens(JSON.stringify(value)), 0);

// The tools as a request carries them: an MCP tool reaches the model named mcp__<server>__<tool>.
function requestTools() {
  const corpus = JSON.parse(fs.readFileSync(path.join(__dirname, 'data', 'mcp-tools.json'), 'utf8'));
  return corpus.servers.flatMap((server) =>
    server.tools.map((tool) => ({ ...tool, name: `mcp__${server.server}__${tool.name}` })));
}

const words = (name) => name.replace(/[_/.-]+/g, ' ');

// Where a JSON chunk sits in the catalog: its tool, and whether it is the tool's root
// schema or one of its optional properties (then its property path, e.g. "filter/state").
function placeOf(chunk) {
  const key = kelvo.toDecomposedKey(chunk.file_path);
  const rootKey = kelvo.getRootToolKey(key);
  const toolId = kelvo.toolIdFromDecomposedRel(rootKey);
  const stem = rootKey.slice(0, -kelvo.jsonExt().length);
  const property = key === rootKey ? null : key.slice(stem.length + 1, -kelvo.jsonExt().length);
  return { toolId, property };
}

// The words a JSON chunk is found by: a tool root by its tool's name and description, an
// optional property by its name (and the names it is nested in) and its description.
function jsonChunkText(chunk) {
  const { toolId, property } = placeOf(chunk);
  return `${words(property ?? toolId)}\n${kelvo.extractDocumentText(chunk.content) ?? ''}`;
}

// Scores every chunk of a list with the keyword scorer and returns them with the host's "score".
function scoreChunks(request, chunks, textOf) {
  const scores = keywordScorer(request, chunks.map(textOf));
  return chunks.map((chunk, i) => ({ ...chunk, score: scores[i] }));
}

function pruneTools(request, workDir) {
  const tools = requestTools();

  // Once, offline: build the catalog and write it to a catalog directory.
  const catalogDir = path.join(workDir, 'catalog');
  kelvo.writeCatalogIndex(kelvo.buildCatalogFromTools(tools), catalogDir);

  // Per request: load the catalog's chunks and let the host's search score them.
  const started = process.hrtime.bigint();
  const catalog = kelvo.loadCatalog(catalogDir);
  // It keeps the best tool roots, and the optional properties of those tools that match.
  const scored = scoreChunks(request, catalog.json, jsonChunkText).map((chunk) => ({ chunk, ...placeOf(chunk) }));
  const roots = scored.filter((c) => c.property === null && c.chunk.score > 0)
    .sort((a, b) => b.chunk.score - a.chunk.score)
    .slice(0, KEPT_TOOLS);
  const keptTools = new Set(roots.map((c) => c.toolId));
  const properties = scored.filter((c) => c.property !== null && c.chunk.score > 0 && keptTools.has(c.toolId));
  const json = [...roots, ...properties].map((c) => c.chunk);
  const md = scoreChunks(request, catalog.md, (chunk) => words(chunk.content)).filter((chunk) => chunk.score > 0);

  // Recompose the kept tools under the default policies and put them in request order.
  const decomposed = kelvo.DecomposedCatalog.fromCatalogDict(catalog).toJsonFiles();
  const recomposed = kelvo.retrieveTools({ json, md }, decomposed);
  const byName = Object.fromEntries(recomposed.map((tool) => [tool.name, tool]));
  const pruned = kelvo.mergeToolsPreservingOrder(tools, {}, byName);
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;

  const whole = tools.filter((tool) => tool.name in byName);
  console.log(`Tools: ${tools.length} MCP tools, ${catalog.json.length} JSON and ${catalog.md.length} Markdown chunks;` +
    ` the search kept ${json.length} chunks of ${pruned.length} tools (${elapsed.toFixed(0)} ms)`);
  console.log('Kept tools with the properties they keep (* required):');
  for (const tool of pruned) {
    const required = new Set(tool.inputSchema.required ?? []);
    const kept = Object.keys(tool.inputSchema.properties ?? {}).map((p) => (required.has(p) ? `${p}*` : p));
    const all = Object.keys(whole.find((t) => t.name === tool.name).inputSchema.properties ?? {}).length;
    console.log(`  ${tool.name} (${kept.length} of ${all})\n      ${kept.join(', ')}`);
  }

  const table = [
    [`all ${tools.length} tools sent whole`, tokensOf(tools)],
    [`the ${whole.length} kept tools sent whole`, tokensOf(whole)],
    [`the ${pruned.length} kept tools pruned`, tokensOf(pruned)],
  ];
  console.log('Approximate tokens:');
  for (const [label, tokens] of table) console.log(`  ${label.padEnd(32)} ${String(tokens).padStart(7)}`);
  const reduction = 100 * (1 - table[2][1] / table[0][1]);
  console.log(`  ${'reduction'.padEnd(32)} ${reduction.toFixed(1).padStart(6)}%`);
}

// A skill chunk file starts with the add-on's own block (doc_id, node_id, ...): score the text after it.
const chunkText = (chunk) => chunk.content.replace(/^---\n[\s\S]*?\n---\n/, '');

function reduceSkills(request, workDir) {
  // Once, offline: index the skill folder, store the index, and give the host's search its chunks.
  const indexDir = path.join(workDir, 'skills-index');
  const builder = new kelvo.SkillsBuilderNapi(false, indexDir);
  builder.buildFromDirs([SKILLS_DIR]);
  builder.writeCatalog();
  const chunks = builder.toSkillsDict().md.filter((chunk) => chunk.file_path.includes('/chunks/') && chunk.doc_id);

  // Per request: the search scores the chunks and the best one picks the document. The
  // reduced skill always carries the document's frontmatter and preamble, so the search
  // keeps the best of its other chunks.
  const started = process.hrtime.bigint();
  const index = kelvo.loadSkillsIndexFromDirNapi(indexDir);
  const scored = scoreChunks(request, chunks, chunkText).filter((chunk) => chunk.score > 0)
    .sort((a, b) => b.score - a.score);
  if (scored.length === 0) {
    console.log('\nSkills: no skill chunk matches the request');
    return;
  }
  const docId = scored[0].doc_id;
  const prefix = new Set(index.documents[docId].structure.filter((node) => node.kind)
    .flatMap((node) => (node.chunks ?? []).map((chunk) => String(chunk.chunk_id))));
  const ids = scored.filter((chunk) => chunk.doc_id === docId && !prefix.has(chunk.id))
    .slice(0, KEPT_SKILL_CHUNKS).map((chunk) => chunk.id).sort((a, b) => a - b);

  // Rebuild the skill from those chunks and the headers above them.
  const reduced = kelvo.reconstructSkillMarkdownNapi(index, docId, null, null, [ids.join(',')]);
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;

  const docCount = Object.keys(index.documents).length;
  const source = index.documents[docId].path.replace(/^~(?=\/|$)/, process.env.HOME);
  const wholeTokens = approxTokens(fs.readFileSync(source, 'utf8'));
  const reducedTokens = approxTokens(reduced.markdown);
  console.log(`\nSkills: ${docCount} skill documents, ${chunks.length} chunks; the search picked ${docId}` +
    ` and its chunks ${ids.join(', ')} (${elapsed.toFixed(0)} ms)`);
  console.log('Reduced skill:');
  console.log(reduced.markdown.replace(/^/gm, '  | '));
  console.log(`Approximate tokens: whole skill ${wholeTokens}, reduced ${reducedTokens}` +
    ` (${(100 * (1 - reducedTokens / wholeTokens)).toFixed(1)}% less)`);
}

function main() {
  // The skills build shortens paths below HOME to "~" and needs HOME to be set.
  process.env.HOME ??= os.homedir();
  const request = process.argv.slice(2).join(' ').trim() || DEFAULT_REQUEST;
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvo-demo-'));
  try {
    console.log(`Request: ${request}\n`);
    pruneTools(request, workDir);
    reduceSkills(request, workDir);
  } finally {
    fs.rmSync(workDir, { recursive: true, force: true });
  }
}

main();
