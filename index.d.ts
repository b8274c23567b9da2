// Type declarations of the kelvo_indexer add-on.
//
// Every export is synchronous and runs on the calling thread. Failures are thrown as an Error whose
// `code` is a Node-API status name ("GenericFailure" for the add-on's own error texts, "InvalidArg",
// "StringExpected", ... for arguments that do not convert). JSON arguments are copied in; results
// are new values and share nothing with the arguments. JSON objects come back with their keys in
// ascending order. The shapes below are what the add-on writes; on input it reads them tolerantly
// (a missing or wrongly typed member counts as empty), so extra members are allowed everywhere.

// ---------------------------------------------------------------------------------------------
// JSON values and shapes

/** Any JSON value; object members that are undefined are left out, NaN and the infinities are rejected. */
export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;

/** A JSON object (undefined members are left out when it is passed in). */
export type JsonObject = { [key: string]: JsonValue | undefined };

/** A JSON Schema, read tolerantly ("properties", "required", "enum", "items", "anyOf", ...). */
export type JsonSchema = JsonObject;

/** The five policy names, from keeping a tool whole to pruning it hardest. */
export type ToolPolicyName =
  | 'always_include'
  | 'prune_optional'
  | 'prune_all'
  | 'prune_optional_descriptions'
  | 'prune_all_descriptions';

/** A tool definition as a request carries it; the schema is the first of input_schema, inputSchema, parameters. */
export type AnthropicTool = {
  name: string;
  description?: string;
  input_schema?: JsonValue;
  inputSchema?: JsonValue;
  parameters?: JsonValue;
  [key: string]: JsonValue | undefined;
};

/** The catalog's record of one tool; "summary" is the description cut to 60 estimated tokens. */
export type ToolEntry = {
  full_schema: { description: string; id: string; inputSchema: JsonValue; name: string; [key: string]: JsonValue | undefined };
  id: string;
  server: string;
  summary: string;
  tool: string;
  [key: string]: JsonValue | undefined;
};

/** A whole catalog in memory: the tool entries and relative file key -> file text. */
export type CatalogIndex = {
  tools: ToolEntry[];
  files: { [fileKey: string]: string };
};

/** A decomposed JSON schema file listed for search: "content" is the parsed file, "id" and "name" its tool id. */
export type JsonCatalogChunk = {
  content: JsonValue;
  end_line: number;
  file_path: string;
  id: JsonValue;
  language: 'json';
  name: JsonValue;
  score: number;
  start_line: number;
  [key: string]: JsonValue | undefined;
};

/** An enum value file (or a skill Markdown file) listed for search: "content" is its text, "id" its file stem. */
export type MdCatalogChunk = {
  content: string;
  end_line: number;
  file_path: string;
  id: string;
  language: 'markdown';
  score: number;
  start_line: number;
  [key: string]: JsonValue | undefined;
};

/** A catalog listed as chunks for the host's search; a partition adds the three required-enum members. */
export type CatalogDict = {
  json: JsonCatalogChunk[];
  md: MdCatalogChunk[];
  tools?: ToolEntry[];
  system_required_enum_values?: string[];
  mcp_required_enum_values?: string[];
  required_enum_values_by_tool?: { [toolId: string]: string[] };
  [key: string]: JsonValue | undefined;
};

/** One chunk the host's search kept: a JSON chunk by "file_path", a Markdown chunk by "content"; "score" is the host's. */
export type ScoredChunk = {
  file_path?: string;
  content?: JsonValue;
  score?: number | string;
  [key: string]: JsonValue | undefined;
};

/** The host's search results: CatalogDict-shaped ("json", "md" and other chunk lists) or a plain array of chunks. */
export type SearchResults =
  | { json?: ScoredChunk[]; md?: ScoredChunk[]; [key: string]: JsonValue | undefined }
  | ScoredChunk[];

/** A map from decomposed key (e.g. "schemas/decomposed/tool/opt.json") to the JSON content of that chunk. */
export type DecomposedFiles = { [key: string]: JsonValue | undefined };

/** What retrieveTools accepts as its catalog: a catalog index, a catalog dict or a decomposed key -> content map. */
export type CatalogValue = CatalogIndex | CatalogIndexResult | CatalogDict | DecomposedFiles;

/** One tool as retrieval returns it: its root schema with the retrieved optional properties merged back in. */
export type RecomposedTool = {
  name: string;
  description?: JsonValue;
  inputSchema: JsonSchema;
  [key: string]: JsonValue | undefined;
};

/** The chunks of a catalog dict that a search left out, in catalog order. */
export type RemovedChunks = { json: JsonCatalogChunk[]; md: MdCatalogChunk[] };

/** Policy settings as JSON, e.g. {"pruning": {"tools": {"policy": {"system_tool", "mcp_tool", "per_tool"}}}, "defaults": {...}}. */
export type PruningSettings = {
  pruning?: {
    tools?: { policy?: PolicySettingsObject; [key: string]: JsonValue | undefined };
    policy?: PolicySettingsObject;
    per_tool?: { [toolId: string]: ToolPolicyName | string };
    [key: string]: JsonValue | undefined;
  };
  defaults?: { system_tool_policy?: ToolPolicyName | string; mcp_tool_policy?: ToolPolicyName | string; [key: string]: JsonValue | undefined };
  [key: string]: JsonValue | undefined;
};

/** The policy object inside PruningSettings. */
export type PolicySettingsObject = {
  system_tool?: ToolPolicyName | string;
  mcp_tool?: ToolPolicyName | string;
  per_tool?: { [toolId: string]: ToolPolicyName | string };
  [key: string]: JsonValue | undefined;
};

/** The name of a search stage; only the last stage of a list matters for the empty-property mitigation. */
export type SearchStage = 'llm' | 'bm25' | 'rerank' | string;

/** Chunker settings, any subset (the rest keep their defaults); a nested "bm25_cohesion" object overrides the top level. */
export type Bm25CohesionSettings = {
  window_mode?: 'sentence' | 'word' | string;
  threshold?: number;
  merge_threshold?: number;
  chunk_size?: number;
  token_counter?: 'approximate' | 'character' | string;
  similarity_window?: number;
  next_unit_size?: number;
  skip_window?: number;
  min_units_per_chunk?: number;
  minimum_words?: number;
  minimum_sentences?: number;
  min_characters_per_sentence?: number;
  min_characters_per_word?: number;
  delimiters?: string[];
  include_delim?: 'prev' | 'next' | string;
  use_stopwords?: boolean;
  filter_window?: number;
  filter_polyorder?: number;
  filter_tolerance?: number;
  bm25_cohesion?: Bm25CohesionSettings;
  [key: string]: JsonValue | undefined;
};

/** One chunk of a text: UTF-8 byte offsets into the text (end exclusive) and its token count. */
export type CohesionChunk = { end_index: number; start_index: number; text: string; token_count: number };

/** A node of a skill document's header tree (the frontmatter node is 0, the preamble node 1, headers from 2). */
export type SkillNode = {
  title?: string;
  node_id?: number;
  kind?: 'frontmatter' | 'preamble';
  line_num: number;
  text?: string;
  chunks?: Array<{ chunk_id: number }>;
  nodes?: SkillNode[];
  [key: string]: JsonValue | undefined;
};

/** One indexed Markdown skill document. */
export type SkillDocument = {
  doc_name: string;
  frontmatter?: string;
  id: string;
  line_count: number;
  path: string;
  preamble?: string;
  structure: SkillNode[];
  type: string;
  [key: string]: JsonValue | undefined;
};

/** A skills index: document id -> document, and relative path (under "skills/decomposed/") -> file text. */
export type SkillsIndex = {
  documents: { [docId: string]: SkillDocument };
  files: { [relPath: string]: string };
};

/** The skills index JSON stored as "skills_index.json" (documents only). */
export type SkillsIndexJson = { documents: { [docId: string]: SkillDocument } };

/** A node or chunk file of a skills index listed for search; chunk files carry their document's "doc_id". */
export type SkillMdChunk = MdCatalogChunk & { doc_id?: string };

/** The Markdown files of a skills index listed as chunks for the host's search. */
export type SkillsDict = { md: SkillMdChunk[] };

/** A Markdown text parsed into its header tree. */
export type MdTreeResult = { doc_name: string; line_count: number; structure: SkillNode[] };

/** What a skills query returns instead of its result when it fails. */
export type QueryError = { error: string };

/** A skill document's summary. */
export type SkillDocumentSummary = { doc_id: string; doc_name: string; line_count: number; status: 'completed'; type: string };

/** One node's content, from a line-number or node-id query. */
export type SkillContentEntry = { content: string; line_num: number; node_id: number };

/** One chunk's content, from a chunk-id query. */
export type SkillChunkEntry = { chunk_id: number; content: string };

/** A reduced skill document rebuilt from the matched nodes or chunks. */
export type ReconstructResult = {
  markdown: string;
  matched_chunk_ids: number[];
  matched_node_ids: number[];
  node_ids: number[];
  output_rel_path: string;
};

/** A reduced skill document with the content of each node it keeps. */
export type ContentRetrieveReport = {
  doc_id: string;
  matched_chunk_ids: number[];
  matched_node_ids: number[];
  node_ids: number[];
  nodes: SkillContentEntry[];
  restored_markdown: string;
  restored_path: string;
};

// ---------------------------------------------------------------------------------------------
// Option and result records

/** The process-wide path constants; configurePathConstants needs every field. */
export interface PathConfigNapi {
  mdExt: string;
  jsonExt: string;
  decomposedPrefix: string;
  decomposedRoot: string;
  catalogPrefix: string;
  builderMemoryOnly: boolean;
  defaultCatalogDir: string;
  writeCatalogPrune: boolean;
}

/** Enum preserve options of retrieveCore; requiredEnumValuesByTool is used only without requiredByTool. */
export interface PolicyOptions {
  pruneOptionalTools?: string[];
  systemPreserve?: string[];
  mcpPreserve?: string[];
  requiredByTool?: { [toolId: string]: string[] | undefined };
  requiredEnumValuesByTool?: { [toolId: string]: string[] | undefined };
}

/** The plain-object form of a policy context; names that do not parse leave the runtime default in force. */
export interface PolicyContextJs {
  systemPolicy?: ToolPolicyName | string;
  mcpPolicy?: ToolPolicyName | string;
  perTool?: { [toolId: string]: ToolPolicyName | string | undefined };
}

/** A built catalog index (the "files" properties come in no defined order). */
export interface CatalogIndexResult {
  tools: ToolEntry[];
  files: { [fileKey: string]: string };
}

/** Tool definitions split into non-system (MCP tools and non-objects) and system tools. */
export interface SplitAnthropicToolsResult {
  nonSystem: JsonValue[];
  system: JsonValue[];
}

/** Catalog entries made from tool definitions, and the enum values collected from their schemas. */
export interface AnthropicCatalogEntriesResult {
  entries: ToolEntry[];
  enums: JsonValue[];
}

/** Page-index options: node ids (default on), node text (default off), chunking (default on) and chunker settings. */
export interface PageIndexConfigNapi {
  ifAddNodeId?: boolean;
  ifAddNodeText?: boolean;
  enableBm25Chunking?: boolean;
  bm25Cohesion?: Bm25CohesionSettings | JsonValue;
}

/** Reconstruction options: keepAllHeaders keeps the header lines of the nodes not selected. */
export interface ReconstructOptionsNapi {
  keepAllHeaders?: boolean;
}

// ---------------------------------------------------------------------------------------------
// Settings

/** Replaces the process-wide path constants (extensions, decomposed prefix, catalog directory, flags). */
export function configurePathConstants(config: PathConfigNapi): void;
/** Replaces the process-wide runtime defaults: score thresholds, fallback count, default policies. */
export function configureRuntimeDefaults(
  decomposedScore: number,
  enumScore: number,
  rerankScore: number,
  emptyOptionalFallbackK: number,
  systemPolicy: ToolPolicyName | string,
  mcpPolicy: ToolPolicyName | string,
): void;
/** The Markdown file extension (default ".md"). */
export function mdExt(): string;
/** The JSON file extension (default ".json"). */
export function jsonExt(): string;
/** The key prefix of decomposed files (default "schemas/decomposed/"). */
export function decomposedPrefix(): string;
/** The decomposed root as a path (default "schemas/decomposed"). */
export function decomposedRoot(): string;
/** The prefix of catalog dict file paths (default "catalog"). */
export function catalogPrefix(): string;
/** The catalog directory used when none is given (default "catalog"). */
export function pathDefaultCatalogDir(): string;
/** Whether a CatalogBuilder built without a flag keeps its catalog in memory only (default false). */
export function pathBuilderMemoryOnly(): boolean;
/** Whether writing a catalog removes stale files by default (default true). */
export function pathWriteCatalogPrune(): boolean;
/** Score a JSON chunk must exceed under the score filter (default 0.5). */
export function decomposedScore(): number;
/** Score an enum value needs to be kept past the best three (default 0.2). */
export function enumScore(): number;
/** Rerank threshold for optional-property chunks (default 0.003). */
export function rerankScore(): number;
/** How many optional-property chunks the empty-property mitigation adds back (default 3). */
export function emptyOptionalFallbackK(): number;

// ---------------------------------------------------------------------------------------------
// Catalog build and documents

/** The decomposed key of a path ("schemas/decomposed/..."), or null. */
export function toDecomposedKey(path: string): string | null;
/** The decomposed key of the root file of the tool a path belongs to, or null. */
export function getRootToolKey(path: string): string | null;
/** The tool id of a decomposed path (possibly empty). */
export function toolIdFromDecomposedRel(path: string): string;
/** Every item of every "enum" array in a schema, in document order, duplicates kept. */
export function collectEnums(schema: JsonValue): JsonValue[];
/** Builds a catalog index in memory from tool entries and enum values. */
export function buildCatalogIndex(tools: ToolEntry[], enums: JsonValue[]): CatalogIndexResult;
/** Builds a catalog index in memory from tool definitions and ready entries, mixed. */
export function buildCatalogFromTools(tools: Array<AnthropicTool | ToolEntry>): CatalogIndexResult;
/** Writes a catalog index into a directory (default: the configured one), pruning stale files unless prune is false. */
export function writeCatalogIndex(index: CatalogIndex | CatalogIndexResult, dir?: string | null, prune?: boolean | null): void;
/** Reads a catalog directory back as a catalog dict (chunks with score 0 and on-disk paths, no "tools"). */
export function loadCatalog(dir: string): CatalogDict;
/** Lists a catalog index's decomposed files as a catalog dict of chunks (file paths under prefix, default "catalog"). */
export function catalogIndexToCatalogDict(index: CatalogIndex | CatalogIndexResult, prefix?: string | null): CatalogDict;
/** The number of tools of a catalog index or catalog dict. */
export function catalogToolCount(catalog: CatalogValue): number;
/** Makes a catalog tool entry from its parts. */
export function prepareToolEntry(server: string, name: string, description: string, inputSchema: JsonValue): ToolEntry;
/** Makes a catalog tool entry from a tool definition, or null when it has no non-empty name. */
export function anthropicToolToCatalogEntry(tool: AnthropicTool | JsonValue): ToolEntry | null;
/** Makes catalog entries from tool definitions and collects their enum values. */
export function anthropicToolsToCatalogEntries(tools: Array<AnthropicTool | JsonValue>): AnthropicCatalogEntriesResult;
/** Shortens a text to a budget of estimated tokens (default 60), ending in "...". */
export function truncateDescription(text: string, budget?: number | null): string;
/** The description lines of a schema and its properties joined with "\n", or null when there are none. */
export function extractDocumentText(value: JsonValue): string | null;
/** The description lines of a schema and its properties. */
export function extractLevelInfo(value: JsonValue): string[];
/** The document text of a JSON chunk's content, or null. */
export function extractJsonCatalogDocument(chunk: JsonCatalogChunk | ScoredChunk | JsonValue): string | null;
/** The text of a Markdown chunk's content, or null. */
export function extractMdCatalogDocument(chunk: MdCatalogChunk | ScoredChunk | JsonValue): string | null;

// ---------------------------------------------------------------------------------------------
// Retrieval

/** Recomposes one pruned tool per tool the results name, under a policy context (default: the runtime defaults); no defined order. */
export function retrieveTools(
  results: SearchResults,
  catalog: CatalogValue,
  scoreFilter?: boolean | null,
  systemEnumValues?: string[] | null,
  context?: PolicyContext | PolicyContextJs | null,
): RecomposedTool[];
/** Recomposes tools from results over a decomposed key -> content map, with overrides and explicit enum options. */
export function retrieveCore(
  results: SearchResults,
  decomposedCatalog: DecomposedFiles,
  overrides: DecomposedFiles,
  scoreFilter?: boolean | null,
  options?: PolicyOptions | null,
): RecomposedTool[];
/** The catalog dict's chunks that no result chunk keeps. */
export function removedChunks(catalog: CatalogDict, results: SearchResults, scoreFilter?: boolean | null): RemovedChunks;
/** The key by which a chunk is matched ("json" or "md" kind), or null. */
export function chunkSurvivorKey(chunk: ScoredChunk | JsonValue, kind: 'json' | 'md' | string): string | null;

// ---------------------------------------------------------------------------------------------
// Policies: names and context decisions

/** The five policy names in order. */
export function toolPolicies(): ToolPolicyName[];
/** The base policy a policy scores as ("always_include", "prune_optional" or "prune_all"); throws for an unknown name. */
export function scoringPolicy(policy: string): 'always_include' | 'prune_optional' | 'prune_all';
/** Whether a policy name is one of the two description policies. */
export function isDescriptionPolicy(policy: string): boolean;
/** Whether a tool id is a system id (not beginning with "mcp__"). */
export function isSystemToolId(toolId: string): boolean;
/** Whether a tool id is an MCP id (beginning with "mcp__"). */
export function isNonSystemToolId(toolId: string): boolean;
/** The policy a tool id gets in a context (per-tool entry, else MCP or system policy). */
export function effectivePolicy(context: PolicyContext, toolId: string): ToolPolicyName;
/** Whether a tool id is sent whole (always_include). */
export function toolPassThrough(context: PolicyContext, toolId: string): boolean;
/** Whether system and MCP policies are both always_include. */
export function fullPassThrough(context: PolicyContext): boolean;
/** Whether the system policy is always_include. */
export function systemToolsPassThrough(context: PolicyContext): boolean;
/** Whether the MCP policy is always_include. */
export function mcpToolsPassThrough(context: PolicyContext): boolean;
/** Whether the system or MCP policy prunes. */
export function needsPrunedRecompose(context: PolicyContext): boolean;
/** Whether the system or MCP policy scores as prune_optional. */
export function needsPartition(context: PolicyContext): boolean;
/** Whether any policy of the context is a description policy. */
export function needsDescriptionReinstate(context: PolicyContext): boolean;
/** Whether every tool of a request passes through whole. */
export function requestPassThrough(context: PolicyContext, tools: JsonValue[]): boolean;
/** A new PolicyContext from policy settings (missing parts: the runtime defaults). */
export function policyContextFromValues(settings: PruningSettings | JsonValue): PolicyContext;

// ---------------------------------------------------------------------------------------------
// Policies: classification of tools and chunks

/** The tool id of a chunk. */
export function chunkToolId(chunk: ScoredChunk | JsonValue): string;
/** The tool id of the root file of the tool a chunk belongs to. */
export function rootToolIdFromChunk(chunk: ScoredChunk | JsonValue): string;
/** Whether a chunk belongs to a system tool. */
export function isSystemChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk belongs to an MCP tool. */
export function isNonSystemChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is the root chunk of a system tool. */
export function isSystemRootChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is the root chunk of an MCP tool. */
export function isMcpRootChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is an optional-property chunk of a system tool. */
export function isSystemOptionalChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is an optional-property chunk of an MCP tool. */
export function isMcpOptionalChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is a tool's root schema file. */
export function isDecomposedToolRootChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is an optional-property file. */
export function isDecomposedOptionalPropertyChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a chunk is an optional-property file directly in its tool's folder. */
export function isDirectRootOptionalPropertyChunk(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a root chunk's schema has no properties. */
export function rootChunkPropertiesEmpty(chunk: ScoredChunk | JsonValue): boolean;
/** Whether a tool definition is a system tool. */
export function anthropicToolIsSystem(tool: AnthropicTool | JsonValue): boolean;
/** Whether a tool definition is an MCP tool. */
export function anthropicToolIsMcp(tool: AnthropicTool | JsonValue): boolean;
/** Splits tool definitions into non-system and system tools. */
export function splitAnthropicTools(tools: JsonValue[]): SplitAnthropicToolsResult;
/** The system tools of a list (objects only), in order. */
export function stashSystemTools(tools: JsonValue[]): JsonValue[];
/** The MCP tools of a list, in order. */
export function stashMcpTools(tools: JsonValue[]): JsonValue[];
/** A copy of a stashed tool list (same as restoreMcpTools). */
export function restoreSystemTools(tools: JsonValue[]): JsonValue[];
/** A copy of a stashed tool list (same as restoreSystemTools). */
export function restoreMcpTools(tools: JsonValue[]): JsonValue[];
/** The request's tools in request order, each replaced by its entry in second (first choice) or first map; others dropped. */
export function mergeToolsPreservingOrder(
  tools: JsonValue[],
  first: { [name: string]: JsonValue | undefined },
  second: { [name: string]: JsonValue | undefined },
): JsonValue[];
/** The optional-property chunks directly in one tool's folder. */
export function directRootOptionalChunksForTool(chunks: JsonValue[], toolId: string): JsonValue[];

// ---------------------------------------------------------------------------------------------
// Policies: catalog-level operations

/** The tools of a request that still need the catalog (not always_include). */
export function toolsForCatalog(context: PolicyContext, tools: JsonValue[]): JsonValue[];
/** The catalog entries whose tools still need the catalog. */
export function entriesForPolicy(context: PolicyContext, entries: JsonValue[]): JsonValue[];
/** Splits a catalog dict into [rest, part]: part holds the prune_optional roots, their enum files and required enum values. */
export function partitionCatalog(catalog: CatalogDict | JsonValue, context: PolicyContext): [JsonValue, JsonValue];
/** Puts a partition back into a catalog dict. */
export function mergeCatalog(base: CatalogDict | JsonValue, partition: JsonValue): CatalogDict;
/** Whether a catalog dict needs a partition under a context. */
export function catalogNeedsPartition(catalog: CatalogDict | JsonValue, context: PolicyContext): boolean;
/** Whether a catalog dict needs pruned recomposition under a context. */
export function catalogNeedsPrunedRecompose(catalog: CatalogDict | JsonValue, context: PolicyContext): boolean;
/** The required enum values of system tools stored in a partitioned dict (no defined order). */
export function systemRequiredEnumValues(catalog: CatalogDict | JsonValue): string[];
/** The required enum values of MCP tools stored in a partitioned dict (no defined order). */
export function mcpRequiredEnumValues(catalog: CatalogDict | JsonValue): string[];
/** The required enum values per tool stored in a partitioned dict (no defined order). */
export function requiredEnumValuesByTool(catalog: CatalogDict | JsonValue): { [toolId: string]: string[] };
/** The result chunks that pass the rerank filter (threshold default: rerankScore(); keep: file paths always kept). */
export function filterRecomposeJsonEntries(
  entries: JsonValue[],
  context: PolicyContext,
  threshold?: number | null,
  keep?: string[] | null,
): JsonValue[];
/** Whether one optional-property chunk passes the rerank filter. */
export function optionalLeafSurvivedRerank(
  chunk: ScoredChunk | JsonValue,
  context: PolicyContext,
  threshold?: number | null,
  keep?: string[] | null,
): boolean;
/** Result chunks with tools left with empty optional properties removed ("llm") or given fallback chunks ("bm25", "rerank"). */
export function mitigateEmptyOptionalProperties(
  entries: JsonValue[],
  index: CatalogIndex | CatalogIndexResult | JsonValue,
  context: PolicyContext,
  candidates: SearchResults | JsonValue | null | undefined,
  stages: SearchStage[],
): JsonValue[];
/** Result chunks plus the description-reinstatement chunks of the retrieved tools (the index argument is not used). */
export function appendDescriptionReinstateEntries(
  entries: JsonValue[],
  catalog: CatalogDict | JsonValue,
  index: JsonValue,
  context: PolicyContext,
): JsonValue[];
/** Recomposed tools without those left with empty properties although their full schema has some. */
export function dropRecomposedToolsWithEmptyProperties(
  tools: JsonValue[],
  index: CatalogIndex | CatalogIndexResult | JsonValue,
  context: PolicyContext,
): JsonValue[];
/** Whether a tool's decomposed root schema has no properties. */
export function toolIdHasEmptyDecomposedRoot(index: CatalogIndex | CatalogIndexResult | JsonValue, toolId: string): boolean;
/** Whether a tool's full input schema has no properties. */
export function toolIdHadEmptyOriginalRootProperties(index: CatalogIndex | CatalogIndexResult | JsonValue, toolId: string): boolean;

// ---------------------------------------------------------------------------------------------
// Skills page index
//
// A skills index is built from skill folders, written to and loaded from an index directory, and
// queried by document id. The queries return a QueryError ({ error }) instead of throwing when the
// document or a spec is not found or wrong; test the result for a single "error" key. Spec arrays
// hold texts such as "5-7", "3,8" or "12"; null or undefined is an empty list.

/** Parses a Markdown text into its header tree; only the file stem of path is used, as "doc_name". */
export function mdToTreeNapi(markdown: string, path: string, options?: PageIndexConfigNapi | null): MdTreeResult;
/** Indexes every "*.md" file below the roots ("~" and "~/..." expand to HOME, which must be set). A file whose
 *  document id cannot name a directory (".", "..", over 255 bytes) is passed over with a warning on stderr. */
export function buildSkillsIndexNapi(roots: string[], options?: PageIndexConfigNapi | null): SkillsIndex;
/** Writes the index's files and "skills_index.json" below dir (nothing there is removed). */
export function writeSkillsIndexNapi(index: SkillsIndex | JsonValue, dir: string): void;
/** Loads an index directory: "skills_index.json" and the decomposed files below it. */
export function loadSkillsIndexFromDirNapi(dir: string): SkillsIndex;
/** Loads an index from the decomposed files alone (each document's "document.json"). */
export function skillsIndexFromDecomposedDirNapi(dir: string): SkillsIndex;
/** A document's summary; documents is the "documents" object of an index (not the index itself). */
export function getSkillDocumentNapi(documents: SkillsIndex['documents'] | JsonValue, docId: string): SkillDocumentSummary | QueryError;
/** A document's header tree without node texts. */
export function getSkillStructureNapi(documents: SkillsIndex['documents'] | JsonValue, docId: string): SkillNode[] | QueryError;
/** Node ids of a spec such as "3,1-2": ascending, distinct; throws on a malformed spec. */
export function parseSkillNodeIdsNapi(spec: string): number[];
/** Chunk ids of a spec such as "7,2-3": ascending, distinct; throws on a malformed spec. */
export function parseSkillChunkIdsNapi(spec: string): number[];
/** The content of the chunks named by chunk ids if any, else of the nodes named by line numbers or node ids. */
export function getSkillLineContentNapi(
  index: SkillsIndex | JsonValue,
  docId: string,
  lineNums?: string[] | null,
  nodeIds?: string[] | null,
  chunkIds?: string[] | null,
): SkillContentEntry[] | SkillChunkEntry[] | QueryError;
/** The content of the nodes at the lines of one line-number spec. */
export function getSkillLineContentFromSpecNapi(index: SkillsIndex | JsonValue, docId: string, lineNums: string): SkillContentEntry[] | QueryError;
/** Writes the reduced document below outputDir/skills/retrieve/ and returns the file's path; throws on failure. */
export function writeReconstructedSkillNapi(
  outputDir: string,
  index: SkillsIndex | JsonValue,
  docId: string,
  lineNums?: string[] | null,
  nodeIds?: string[] | null,
  chunkIds?: string[] | null,
  options?: ReconstructOptionsNapi | null,
): string;
/** The reduced document: frontmatter, preamble and the requested nodes or chunks with their ancestors; throws on failure. */
export function reconstructSkillMarkdownNapi(
  index: SkillsIndex | JsonValue,
  docId: string,
  lineNums?: string[] | null,
  nodeIds?: string[] | null,
  chunkIds?: string[] | null,
  options?: ReconstructOptionsNapi | null,
): ReconstructResult;
/** The reduced document with the content of each node it keeps, or a QueryError. */
export function getSkillContentRetrieveResultNapi(
  index: SkillsIndex | JsonValue,
  docId: string,
  lineNums?: string[] | null,
  nodeIds?: string[] | null,
  chunkIds?: string[] | null,
  options?: ReconstructOptionsNapi | null,
): ContentRetrieveReport | QueryError;

// ---------------------------------------------------------------------------------------------
// Chunker

/** Splits a text where neighbouring sentences or words stop sharing terms, within a token budget; chunks in text
 *  order, a blank text none. Null or undefined settings are the defaults; throws the validation message of bad ones. */
export function bm25CohesionChunkNapi(text: string, settings?: Bm25CohesionSettings | JsonValue | null): CohesionChunk[];

// ---------------------------------------------------------------------------------------------
// Classes

/** Which policy each tool gets: a system policy, an MCP policy and per-tool policies, by name. */
export class PolicyContext {
  /** A context with the given policies; missing or unknown names take the runtime defaults. */
  constructor(systemPolicy?: ToolPolicyName | string | null, mcpPolicy?: ToolPolicyName | string | null);
  /** The policy of system tools; assigning an unknown name changes nothing. */
  get systemPolicy(): ToolPolicyName;
  set systemPolicy(policy: ToolPolicyName | string);
  /** The policy of MCP tools ("mcp__" ids); assigning an unknown name changes nothing. */
  get mcpPolicy(): ToolPolicyName;
  set mcpPolicy(policy: ToolPolicyName | string);
  /** A copy of the per-tool policies; assigning replaces them all (unknown names dropped). */
  get perTool(): { [toolId: string]: ToolPolicyName };
  set perTool(policies: { [toolId: string]: ToolPolicyName | string | undefined });
}

/** A read-only map from decomposed key to chunk content, as retrieval looks chunks up. */
export class DecomposedCatalog {
  /** A map of the given key -> JSON entries, unchanged (none: empty). */
  constructor(files?: DecomposedFiles | null);
  /** The JSON chunks of a catalog dict under their decomposed keys. */
  static fromCatalogDict(dict: CatalogDict | JsonValue): DecomposedCatalog;
  /** The decomposed JSON files of a catalog index under their file keys. */
  static fromCatalogIndex(index: CatalogIndex | CatalogIndexResult | JsonValue): DecomposedCatalog;
  /** A copy of the value stored under exactly this key, or null. */
  getJson(key: string): JsonValue | null;
  /** Whether exactly this key is stored. */
  hasJson(key: string): boolean;
  /** The stored key a path resolves to (its decomposed key, else itself), or null. */
  resolveKey(path: string): string | null;
  /** A copy of the whole map (the form retrieveCore takes). */
  toJsonFiles(): DecomposedFiles;
}

/** Builds a skills index from skill folders, keeps the last one built and hands it out in three forms. */
export class SkillsBuilderNapi {
  /** A builder; memoryOnly defaults to true (writeCatalog writes nothing), outputDir to ".catalog" in the working directory. */
  constructor(memoryOnly?: boolean | null, outputDir?: string | null);
  /** Builds and keeps a new index (a failed build keeps the earlier one) and returns it. */
  buildFromDirs(roots: string[], options?: PageIndexConfigNapi | null): SkillsIndex;
  /** The kept index's Markdown files listed as chunks for the host's search; throws "index not built" before a build. */
  toSkillsDict(): SkillsDict;
  /** The kept index's documents; throws "index not built" before a build. */
  toSkillsIndexJson(): SkillsIndexJson;
  /** Writes the kept index into the output directory unless memory-only, and returns it. */
  writeCatalog(): SkillsIndex;
}

/** Builds a catalog one tool entry at a time and writes it to a catalog directory. */
export class CatalogBuilder {
  /** A builder; memoryOnly defaults to pathBuilderMemoryOnly(), dir to the configured catalog directory at write time. */
  constructor(memoryOnly?: boolean | null, catalogDir?: string | null);
  /** Appends an entry (normally from prepareToolEntry or anthropicToolToCatalogEntry); throws for one nested deeper than 125 levels. */
  addTool(entry: ToolEntry | JsonValue): void;
  /** The catalog index of all entries added (built once, then cached until the next addTool). */
  buildIndex(): CatalogIndexResult;
  /** A copy of the entry last added with this server and tool name, or null. */
  getToolInfo(server: string, tool: string): ToolEntry | null;
  /** The catalog as a catalog dict with file paths under prefix (default: catalogPrefix()). */
  toCatalogDict(prefix?: string | null): CatalogDict;
  /** Writes the catalog into its directory (unless memory-only) and returns its index. */
  writeCatalog(): CatalogIndexResult;
}
