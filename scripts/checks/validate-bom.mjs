// node validate-bom.mjs NODE_MODULES FILE...: validates each bill of materials, CycloneDX JSON, against
// the schema of the CycloneDX version that its specVersion field declares (the strict validator of
// @cyclonedx/cyclonedx-library, from NODE_MODULES); prints each failure and exits 1 if there is one.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const [modules, ...files] = process.argv.slice(2);
const entry = createRequire(import.meta.url).resolve("@cyclonedx/cyclonedx-library", {
  paths: [modules],
});
const { Validation } = await import(pathToFileURL(entry).href);
let failed = 0;
for (const file of files) {
  const text = readFileSync(file, "utf8");
  const version = JSON.parse(text).specVersion;
  const errors = await new Validation.JsonStrictValidator(version).validate(text);
  if (errors === null) {
    console.log(`${file}: valid CycloneDX ${version}`);
  } else {
    console.log(`${file}: ${JSON.stringify(errors, null, 2)}`);
    ++failed;
  }
}
process.exit(failed > 0 ? 1 : 0);
