// ZCode with another provider, a provider order and that provider's model rule.
import assert from 'node:assert/strict';

const zhipuRule = { providerId: 'zhipu', enabled: true, config: { api: { type: 'openai-chat-completions' } } };
const zhipuModel = { providerId: 'zhipu', modelId: 'glm-4.6', config: { properties: { contextWindow: 200000 } } };

export default [
  {
    id: 'zcode',
    model: 'veo-3',
    before: {
      '.zcode/v2/provider_config.json': JSON.stringify({
        schemaVersion: 1,
        config: {
          providerOrder: ['zhipu'],
          providerConfigRules: { providerRules: [zhipuRule] },
          modelConfigRules: { providerModelRules: [zhipuModel] },
          defaultModelSelection: { providerId: 'zhipu', modelId: 'glm-4.6' },
        },
      }),
    },
    check(read, { base, key }) {
      const doc = JSON.parse(read('.zcode/v2/provider_config.json'));
      const config = doc.config;
      assert.deepEqual(config.providerOrder, ['zhipu', 'orvel']);
      assert.deepEqual(config.defaultModelSelection, { providerId: 'orvel', modelId: 'veo-3' });
      const rules = config.providerConfigRules.providerRules;
      assert.deepEqual(rules[0], zhipuRule);
      assert.equal(rules[1].providerId, 'orvel');
      assert.equal(rules[1].config.api.baseUrl, `${base}/v1`);
      assert.equal(rules[1].config.access.apiKey, key);
      const models = ['veo-3', 'gpt-5', 'claude-sonnet-4', 'deepseek-v3', 'gpt-image-1'];
      assert.deepEqual(rules[1].config.personalModelIds, models);
      const modelRules = config.modelConfigRules.providerModelRules;
      assert.deepEqual(modelRules[0], zhipuModel);
      assert.deepEqual(modelRules.slice(1).map((r) => r.modelId), models);
      assert.equal(modelRules[1].config.properties.contextWindow, 1000000);
      assert.deepEqual(modelRules[2].config.optionSpecs, {
        maxOutputTokens: { max: 128000 },
        reasoningLevel: { values: ['low', 'medium', 'high'] },
      });
    },
  },
];
