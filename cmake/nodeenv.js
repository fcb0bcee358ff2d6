// Linked in front of the programs built to run under node: they see node's environment (TMPDIR,
// HOME, XDG_* ...) as a native program sees its own, instead of emscripten's fixed stand-in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) {
    ENV[name] = process.env[name];
  }
});
