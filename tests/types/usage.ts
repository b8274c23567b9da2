// Type-checked (never run) against index.d.ts: the calls a host makes, with the shapes it passes and
// gets back. A declaration that stops fitting this use breaks `npm test`.

import kelvo = require('../..');
import type {
  AnthropicTool, CatalogDict, CatalogIndexResult, CohesionChunk, JsonValue, MdTreeResult, QueryError, ReconstructResult,
  RecomposedTool, ScoredChunk, SearchResults, SkillsDict, SkillsIndex, SkillsIndexJson, ToolEntry, ToolPolicyName,
} from '../..';

const tools: AnthropicTool[] = [
  {
    name: 'mcp__files__search',
    description: 'Search files by name',
    inputSchema: {
      type: 'object',
      properties: { query: { type: 'string' }, kind: { type: 'string', enum: ['file', 'dir'] } },
      required: ['query'],
    },
  },
  { name: 'Bash', description: 'Run a command', input_schema: { type: 'object', properties: {} } },
];

// Catalog build, write and load.
const index: CatalogIndexResult = kelvo.buildCatalogFromTools(tools);
const firstTool: ToolEntry | undefined = index.tools[0];
const summary: string | undefined = firstTool?.summary;
const rootText: string | undefined = index.files['schemas/decomposed/mcp__files__search.json'];
kelvo.writeCatalogIndex(index, '/tmp/catalog', false);
kelvo.writeCatalogIndex(index);
const loaded: CatalogDict = kelvo.loadCatalog('/tmp/catalog');
const dict: CatalogDict = kelvo.catalogIndexToCatalogDict(index);
const count: number = kelvo.catalogToolCount(dict);
const entry: ToolEntry = kelvo.prepareToolEntry('files', 'search', 'Search files', { type: 'object' });
const maybeEntry: ToolEntry | null = kelvo.anthropicToolToCatalogEntry(tools[1] ?? null);
const { entries, enums } = kelvo.anthropicToolsToCatalogEntries(tools);
const rebuilt: CatalogIndexResult = kelvo.buildCatalogIndex(entries, enums);
const short: string = kelvo.truncateDescription('a long description', 10);
const docText: string | null = kelvo.extractJsonCatalogDocument(dict.json[0] ?? null);
const key: string | null = kelvo.toDecomposedKey('catalog/schemas/decomposed/t/a.json');

// The host scores chunks with its own search and hands the kept ones back.
const scored: ScoredChunk[] = dict.json.map((chunk) => ({ ...chunk, score: 0.9 }));
const results: SearchResults = { json: scored, md: dict.md.slice(0, 2).map((c) => ({ ...c, score: '0.4' })) };
const recomposed: RecomposedTool[] = kelvo.retrieveTools(results, index);
const withFilter: RecomposedTool[] = kelvo.retrieveTools(results, dict, true, ['file'], { systemPolicy: 'prune_all' });
const byName: { [name: string]: JsonValue } = {};
for (const tool of recomposed) byName[tool.name] = tool;
const inRequestOrder: JsonValue[] = kelvo.mergeToolsPreservingOrder(tools, {}, byName);
const core: RecomposedTool[] = kelvo.retrieveCore(
  [{ file_path: 'catalog/schemas/decomposed/mcp__files__search.json' }],
  kelvo.DecomposedCatalog.fromCatalogIndex(index).toJsonFiles(),
  {},
  null,
  { systemPreserve: ['file'], requiredByTool: { mcp__files__search: ['dir'] } },
);
const removed = kelvo.removedChunks(loaded, results);
const removedPaths: string[] = removed.json.map((c) => c.file_path);

// Policies.
const context = new kelvo.PolicyContext('prune_optional', null);
context.mcpPolicy = 'prune_all_descriptions';
context.perTool = { Bash: 'always_include' };
const mcpPolicy: ToolPolicyName = context.mcpPolicy;
const fromSettings = kelvo.policyContextFromValues({ pruning: { tools: { policy: { system_tool: 'prune_all' } } } });
const policy: ToolPolicyName = kelvo.effectivePolicy(fromSettings, 'mcp__files__search');
const names: ToolPolicyName[] = kelvo.toolPolicies();
const viaInstance: RecomposedTool[] = kelvo.retrieveTools(results, index, null, null, context);
const [rest, part] = kelvo.partitionCatalog(dict, context);
const merged: CatalogDict = kelvo.mergeCatalog(rest, part);
const kept: JsonValue[] = kelvo.filterRecomposeJsonEntries(scored, context, null, ['schemas/decomposed/x.json']);
const mitigated: JsonValue[] = kelvo.mitigateEmptyOptionalProperties(scored, index, context, null, ['bm25']);
const split = kelvo.splitAnthropicTools(tools);
const systemTools: JsonValue[] = split.system;

// Settings.
kelvo.configureRuntimeDefaults(0.5, 0.2, 0.003, 3, 'prune_optional', 'prune_all');
kelvo.configurePathConstants({
  mdExt: kelvo.mdExt(),
  jsonExt: kelvo.jsonExt(),
  decomposedPrefix: kelvo.decomposedPrefix(),
  decomposedRoot: kelvo.decomposedRoot(),
  catalogPrefix: kelvo.catalogPrefix(),
  builderMemoryOnly: kelvo.pathBuilderMemoryOnly(),
  defaultCatalogDir: kelvo.pathDefaultCatalogDir(),
  writeCatalogPrune: kelvo.pathWriteCatalogPrune(),
});

// Classes.
const decomposed = new kelvo.DecomposedCatalog({ 'schemas/decomposed/t.json': { name: 't' } });
const resolved: string | null = decomposed.resolveKey('catalog/schemas/decomposed/t.json');
const stored: JsonValue | null = resolved === null ? null : decomposed.getJson(resolved);
const builder = new kelvo.CatalogBuilder(true);
builder.addTool(entry);
const built: CatalogIndexResult = builder.writeCatalog();
const info: ToolEntry | null = builder.getToolInfo('files', 'search');
const builderDict: CatalogDict = builder.toCatalogDict('');

// Skills: parse, query and reduce a skill document.
const tree: MdTreeResult = kelvo.mdToTreeNapi('# Title\ntext', 'skills/review/SKILL.md', { ifAddNodeText: true });
const skills: SkillsIndex = kelvo.buildSkillsIndexNapi(['~/.claude/skills'], { enableBm25Chunking: true });
kelvo.writeSkillsIndexNapi(skills, '/tmp/skills-index');
const reloaded: SkillsIndex = kelvo.loadSkillsIndexFromDirNapi('/tmp/skills-index');
const skillsBuilder = new kelvo.SkillsBuilderNapi(false, '/tmp/skills-out');
skillsBuilder.buildFromDirs(['/skills'], null);
const skillChunks: SkillsDict = skillsBuilder.toSkillsDict();
const chunkDocIds: Array<string | undefined> = skillChunks.md.map((chunk) => chunk.doc_id);
const storedJson: SkillsIndexJson = skillsBuilder.toSkillsIndexJson();
const writtenIndex: SkillsIndex = skillsBuilder.writeCatalog();
const summaryOrError = kelvo.getSkillDocumentNapi(skills.documents, 'review__skill');
const docName: string = 'error' in summaryOrError ? summaryOrError.error : summaryOrError.doc_name;
const nodeIds: number[] = kelvo.parseSkillNodeIdsNapi('3,5-7');
const lines = kelvo.getSkillLineContentNapi(skills, 'review__skill', ['5-7'], null, null);
const queryError: QueryError | null = Array.isArray(lines) ? null : lines;
const reduced: ReconstructResult = kelvo.reconstructSkillMarkdownNapi(skills, 'review__skill', null, null, ['2,4'], {
  keepAllHeaders: false,
});
const writtenPath: string = kelvo.writeReconstructedSkillNapi('/tmp/out', skills, 'review__skill', ['1']);

// Chunker: UTF-8 byte offsets into the text.
const chunks: CohesionChunk[] = kelvo.bm25CohesionChunkNapi('First part. Second part.', { chunk_size: 512 });
const chunkBytes: number = chunks.reduce((sum, c) => sum + (c.end_index - c.start_index), 0);
const defaultChunks: CohesionChunk[] = kelvo.bm25CohesionChunkNapi('text', null);

// Misuse the declarations must reject.
// @ts-expect-error a policy context argument is a PolicyContext instance, not a plain object
kelvo.fullPassThrough({ systemPolicy: 'always_include' });
// @ts-expect-error configurePathConstants needs every field
kelvo.configurePathConstants({ mdExt: '.md' });
// @ts-expect-error spec arrays hold spec texts, not numbers
kelvo.getSkillLineContentNapi(skills, 'review__skill', [5]);
// @ts-expect-error the policy getter gives a policy name, not any text
const notAPolicy: 'bogus' = context.systemPolicy;

export {
  summary, rootText, count, maybeEntry, rebuilt, short, docText, key, withFilter, inRequestOrder, core, removedPaths,
  mcpPolicy, policy, names, viaInstance, merged, kept, mitigated, systemTools, stored, built, info, builderDict,
  notAPolicy, tree, docName, nodeIds, queryError, reduced, writtenPath, reloaded, chunkDocIds, storedJson, writtenIndex,
};
