// Antigravity CLI over a user's settings.json with a custom model of their own: nothing
// the program writes gives the client the station's address (its connection file is the
// program's own), so the write is refused and the user's file stays as it was.
import assert from 'node:assert/strict';

const settings =
  '{\n  // my agy settings\n  "theme": "GitHub",\n  "customModelsConfig": {"customModels": {"My Llama": {"modelName": "llama3"}}}\n}\n';

export default [
  {
    id: 'antigravity',
    before: { '.gemini/antigravity-cli/settings.json': settings },
    refused: '写入后 Antigravity CLI 找不到可用的中转站地址',
    check(read) {
      assert.equal(read('.gemini/antigravity-cli/settings.json'), settings);
    },
  },
];
