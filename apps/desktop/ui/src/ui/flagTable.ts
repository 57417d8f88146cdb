// The loader of each flag picture by its code: a table of some 270 entries that only the
// proxy report needs, so it is fetched the first time a flag is shown, not with the page.
const flags = import.meta.glob<string>("../../node_modules/flag-icons/flags/4x3/*.svg", {
  query: "?url",
  import: "default",
});

export function flagLoader(code: string): (() => Promise<string>) | undefined {
  return flags[`../../node_modules/flag-icons/flags/4x3/${code.toLowerCase()}.svg`];
}
