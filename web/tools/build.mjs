#!/usr/bin/env node
// Builds the page into one folder: type-checks and bundles the TypeScript, copies the static
// files and the core's module, and writes the service worker with the list of files it keeps
// and a cache named after a hash of their contents.
//
//   node web/tools/build.mjs --core DIR --out DIR
//     --core: where the module's servoprog-core.js and .wasm are (build/web-wasm/web/bind)
//     --out:  the folder to write (build/web)

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const root = resolve(web, "..");

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`usage: build.mjs --core DIR --out DIR (missing ${name})`);
    process.exit(2);
  }
  return resolve(process.argv[at + 1]);
}
const coreDir = option("--core");
const out = option("--out");

const tsc = join(web, "node_modules", ".bin", "tsc");
for (const project of [join(web, "tsconfig.json"), join(web, "src", "worker", "tsconfig.json")])
  execFileSync(tsc, ["-p", project], { stdio: "inherit" });

// The tree's files the page carries: the example scenarios and the udev rule.
const treeFiles = {
  name: "tree-files",
  setup(build) {
    build.onResolve({ filter: /^servoprog:/ }, (args) => ({ path: args.path, namespace: "tree" }));
    build.onLoad({ filter: /.*/, namespace: "tree" }, (args) => {
      if (args.path === "servoprog:scenarios") {
        const folder = join(root, "docs", "scenarios");
        const texts = {};
        for (const name of readdirSync(folder).filter((n) => n.endsWith(".json")).sort())
          texts[name] = readFileSync(join(folder, name), "utf8");
        return { contents: JSON.stringify(texts), loader: "json" };
      }
      if (args.path === "servoprog:udev-rule")
        return { contents: readFileSync(join(root, "packaging", "linux", "70-servoprog.rules"), "utf8"), loader: "text" };
      return null;
    });
  },
};

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const common = { bundle: true, minify: true, target: "chrome113", legalComments: "none", logLevel: "warning" };
await esbuild.build({ ...common, entryPoints: [join(web, "src", "main.ts")], outfile: join(out, "app.js"),
  format: "iife", plugins: [treeFiles] });
// The simulated adapter behind a stand-in for navigator.hid, for the page's tests.
await esbuild.build({ ...common, entryPoints: [join(web, "src", "simhid.ts")], outfile: join(out, "simhid.js"),
  format: "iife", globalName: "ServoprogSim" });

for (const name of readdirSync(join(web, "static")))
  copyFileSync(join(web, "static", name), join(out, name));
copyFileSync(join(root, "packaging", "linux", "servoprog.svg"), join(out, "icon.svg"));
for (const name of ["servoprog-core.js", "servoprog-core.wasm"])
  copyFileSync(join(coreDir, name), join(out, name));

// What the service worker keeps: every file of the page but its tests' own and itself.
const files = readdirSync(out).filter((n) => n !== "simhid.js").sort();
const hash = createHash("sha256");
for (const name of files) hash.update(name).update("\0").update(readFileSync(join(out, name)));
const version = hash.digest("hex").slice(0, 16);
await esbuild.build({ ...common, entryPoints: [join(web, "src", "worker", "sw.ts")], outfile: join(out, "sw.js"),
  format: "iife", define: {
    SERVOPROG_CACHE: JSON.stringify(`servoprog-${version}`),
    SERVOPROG_FILES: JSON.stringify(["./", ...files]),
  } });
console.log(`build/web: ${files.length + 1} files, cache servoprog-${version}`);
