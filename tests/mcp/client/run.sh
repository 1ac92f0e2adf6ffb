#!/usr/bin/env bash
# Runs the reference MCP client test: run.sh SERVER EXPECT_HELPER WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed; skipping" >&2
  exit 77
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "the MCP client packages are not installed (scripts/setup runs npm ci in $here); skipping" >&2
  exit 77
fi
exec node "$here/mcp_client_test.mjs" "$@"
