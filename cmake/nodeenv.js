// Linked in front of the programs built to run under node: they see node's environment (TMPDIR,
// HOME, XDG_* ...) as a native program sees its own, instead of emscripten's fixed stand-in.
// A program that never reads its environment has no ENV.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (typeof ENV === 'undefined') {
    return;
  }
  for (var name in process.env) {
    ENV[name] = process.env[name];
  }
});
