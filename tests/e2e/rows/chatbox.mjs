// Chatbox (the community edition's folder) with a provider and sessions of the user's.
import assert from 'node:assert/strict';

import { appFolders } from '../harness.mjs';

const file = (target) => `${appFolders(target).roaming}/xyz.chatboxapp.ce/config.json`;
const mine = { id: 'custom-provider-mine', name: 'Mine', type: 'openai', isCustom: true };

export default [
  {
    id: 'chatbox',
    model: 'gpt-image-1',
    before: (target) => ({
      [file(target)]: JSON.stringify({
        settings: {
          __version: 6,
          language: 'zh-Hans',
          customProviders: [mine],
          providers: { 'custom-provider-mine': { apiHost: 'https://mine.example/v1' } },
          defaultChatModel: { provider: 'custom-provider-mine', model: 'm' },
        },
        'chat-sessions-list': [{ id: 's1' }],
      }),
    }),
    check(read, { base, key, target }) {
      const doc = JSON.parse(read(file(target)));
      assert.deepEqual(doc['chat-sessions-list'], [{ id: 's1' }]);
      const s = doc.settings;
      assert.equal(s.language, 'zh-Hans');
      assert.deepEqual(s.customProviders, [mine, { id: 'custom-provider-orvel', name: 'Orvel 中转站', type: 'openai', isCustom: true }]);
      assert.deepEqual(s.providers['custom-provider-mine'], { apiHost: 'https://mine.example/v1' });
      const ours = s.providers['custom-provider-orvel'];
      assert.equal(ours.apiHost, `${base}/v1`);
      assert.equal(ours.apiKey, key);
      assert.deepEqual(ours.models.map((m) => m.modelId), ['gpt-image-1', 'gpt-5', 'claude-sonnet-4', 'deepseek-v3', 'veo-3']);
      assert.equal(ours.models[0].nickname, 'gpt-image-1（生成类 · 走 chat 出片）');
      assert.deepEqual(s.defaultChatModel, { provider: 'custom-provider-orvel', model: 'gpt-5' });
    },
  },
];
