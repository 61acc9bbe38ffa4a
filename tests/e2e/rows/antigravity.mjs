// Antigravity CLI over a user's settings.json with a custom model of their own: no
// setting of the client takes another address, so the scan shows it as not applicable on
// every system and a write says just that, leaving the user's file as it was.
import assert from 'node:assert/strict';

const settings =
  '{\n  // my agy settings\n  "theme": "GitHub",\n  "customModelsConfig": {"customModels": {"My Llama": {"modelName": "llama3"}}}\n}\n';

export default [
  {
    id: 'antigravity',
    before: { '.gemini/antigravity-cli/settings.json': settings },
    notApplicable: true,
    refused: 'Antigravity CLI 不能指向中转站（它没有改用其他服务地址的设置）',
    check(read) {
      assert.equal(read('.gemini/antigravity-cli/settings.json'), settings);
    },
  },
];
