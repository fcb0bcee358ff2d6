// Made by the build (web/tools/build.mjs) from the tree's files.

declare module "servoprog:scenarios" {
  /** The example scenarios (docs/scenarios), by file name. */
  const scenarios: Record<string, string>;
  export default scenarios;
}

declare module "servoprog:udev-rule" {
  /** The udev rule's text (packaging/linux/70-servoprog.rules). */
  const rule: string;
  export default rule;
}
