// node validate-bom.mjs NODE_MODULES FILE...: validates each bill of materials, CycloneDX JSON,
// against the schema of the CycloneDX version that its specVersion field declares (the strict
// validator of @cyclonedx/cyclonedx-library, from NODE_MODULES), then checks what a schema
// cannot: every bom-ref is given once, every ref of the dependencies names a component, every
// purl is well-formed (packageurl-js) and every licence expression is valid SPDX
// (spdx-expression-parse). Prints each failure and exits 1 if there is one, 2 without a file.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const [modules, ...files] = process.argv.slice(2);
if (modules === undefined || files.length === 0) {
  console.error("usage: node validate-bom.mjs NODE_MODULES FILE...");
  process.exit(2);
}
const require = createRequire(import.meta.url);
const resolve = (name) => require.resolve(name, { paths: [modules] });
const { Validation } = await import(pathToFileURL(resolve("@cyclonedx/cyclonedx-library")).href);
const { PackageURL } = require(resolve("packageurl-js"));
const parseSpdx = require(resolve("spdx-expression-parse"));

// The failures of a bill that its schema lets through, one text each.
function semanticErrors(bom) {
  const errors = [];
  const components = [];
  const collect = (component) => {
    if (component === undefined) return;
    components.push(component);
    for (const inner of component.components ?? []) collect(inner);
  };
  collect(bom.metadata?.component);
  for (const component of bom.components ?? []) collect(component);

  const refs = new Set();
  for (const { "bom-ref": ref } of components) {
    if (ref === undefined) continue;
    if (refs.has(ref)) errors.push(`bom-ref ${JSON.stringify(ref)} is given twice`);
    refs.add(ref);
  }
  for (const dependency of bom.dependencies ?? []) {
    for (const ref of [dependency.ref, ...(dependency.dependsOn ?? [])]) {
      if (!refs.has(ref)) errors.push(`the dependencies name ${JSON.stringify(ref)}, no component`);
    }
  }
  for (const component of components) {
    const name = JSON.stringify(component.name);
    if (component.purl !== undefined) {
      try {
        PackageURL.fromString(component.purl);
      } catch (error) {
        errors.push(`${name}: purl ${JSON.stringify(component.purl)}: ${error.message}`);
      }
    }
    for (const license of component.licenses ?? []) {
      if (license.expression === undefined) continue;
      try {
        parseSpdx(license.expression);
      } catch {
        errors.push(`${name}: ${JSON.stringify(license.expression)} is no SPDX licence expression`);
      }
    }
  }
  return errors;
}

let failed = 0;
for (const file of files) {
  const text = readFileSync(file, "utf8");
  const bom = JSON.parse(text);
  const version = bom.specVersion;
  const schemaErrors = await new Validation.JsonStrictValidator(version).validate(text);
  if (schemaErrors !== null) {
    console.log(`${file}: ${JSON.stringify(schemaErrors, null, 2)}`);
    ++failed;
    continue;
  }
  const errors = semanticErrors(bom);
  if (errors.length === 0) {
    console.log(`${file}: valid CycloneDX ${version}`);
  } else {
    for (const error of errors) console.log(`${file}: ${error}`);
    ++failed;
  }
}
process.exit(failed > 0 ? 1 : 0);
