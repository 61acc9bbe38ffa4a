// Claude Desktop with a user's own 3p configuration library and MCP servers.
import assert from 'node:assert/strict';

const lib = 'AppData/Local/Claude-3p/configLibrary';
const ours = '00000000-0000-4000-8000-000000006f2d';

export default [
  {
    id: 'claude-desktop',
    // Published for Windows and macOS only: on Linux the scan says so and nothing is written.
    windowsOnly: true,
    model: 'claude-sonnet-4',
    before: {
      'AppData/Local/Claude/claude_desktop_config.json':
        '{\n  "mcpServers": {"fs": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem"]}}\n}\n',
      [`${lib}/_meta.json`]: '{"entries": [{"id": "6a1b2c3d-0000-4000-8000-000000000001"}], "appliedId": "6a1b2c3d-0000-4000-8000-000000000001"}\n',
      [`${lib}/6a1b2c3d-0000-4000-8000-000000000001.json`]: '{"inferenceProvider": "bedrock"}\n',
    },
    check(read, { base, key }) {
      const config = JSON.parse(read('AppData/Local/Claude/claude_desktop_config.json'));
      assert.equal(config.deploymentMode, '3p');
      assert.equal(config.mcpServers.fs.command, 'npx');
      assert.equal(JSON.parse(read('AppData/Local/Claude-3p/claude_desktop_config.json')).deploymentMode, '3p');
      const entry = JSON.parse(read(`${lib}/${ours}.json`));
      assert.equal(entry.inferenceProvider, 'gateway');
      assert.equal(entry.inferenceGatewayBaseUrl, base);
      assert.equal(entry.inferenceGatewayApiKey, key);
      assert.deepEqual(entry.inferenceModels, [
        { name: 'claude-sonnet-4', anthropicFamilyTier: 'sonnet', isFamilyDefault: true },
        { name: 'gpt-5' },
        { name: 'deepseek-v3' },
      ]);
      const index = JSON.parse(read(`${lib}/_meta.json`));
      assert.equal(index.appliedId, ours);
      assert.deepEqual(index.entries, [
        { id: '6a1b2c3d-0000-4000-8000-000000000001', name: 'Configuration 6a1b2c3d-0000-4000-8000-000000000001' },
        { id: ours, name: 'Orvel' },
      ]);
      assert.equal(read(`${lib}/6a1b2c3d-0000-4000-8000-000000000001.json`), '{"inferenceProvider": "bedrock"}\n');
    },
  },
];
