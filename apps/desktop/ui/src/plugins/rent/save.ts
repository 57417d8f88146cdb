import { savePluginSection } from "../parts/Sections";

// Writes fields of the rental plugin's own settings section.
export const saveRent = (change: (section: Record<string, unknown>) => Record<string, unknown>) => savePluginSection("rent", change);
