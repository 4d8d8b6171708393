// The peer engine's side of the whole-process comparison (bench_episode_walk):
//   node ink_twin.js INKJS_DIR compile STORY.ink STORY.json   (once, outside the timing)
//   node ink_twin.js INKJS_DIR run STORY.json                 (timed: load and play to the end)
const path = require("path");
const fs = require("fs");
const [inkjsDir, mode, input, output] = process.argv.slice(2);
const ink = require(require.resolve("inkjs/full", { paths: [path.resolve(inkjsDir)] }));
if (mode === "compile") {
  const compiler = new ink.Compiler(fs.readFileSync(input, "utf8"));
  fs.writeFileSync(output, compiler.Compile().ToJson());
} else {
  const story = new ink.Story(fs.readFileSync(input, "utf8"));
  let lines = 0, text = "";
  while (story.canContinue) {
    text += story.Continue();
    ++lines;
  }
  process.stdout.write(lines + " lines, " + text.length + " characters\n");
}
