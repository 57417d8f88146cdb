// What part of the lots the page shows: all of them, one game's or one section's.
export type Scope = { kind: "all" } | { kind: "game"; key: string } | { kind: "section"; nodeId: number };
