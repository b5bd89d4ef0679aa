// Runs the typesetter or the program file as a writer would, but with a fresh
// folder over the home directory (a bind mount in a private mount namespace,
// so the real ~/Tosaqua.html is never touched) and an xdg-open that does
// nothing first on PATH (so no desktop browser starts). Shared by the browser
// tests and the first-page benchmark.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Why programs cannot run this way here, or null when they can.
export function privateHomeUnavailable() {
  return spawnSync('unshare', ['-m', 'true']).status === 0
    ? null
    : 'needs a private mount namespace (unshare -m, as root) so that the real ~/Tosaqua.html stays untouched';
}

// A runner whose quiet xdg-open lives in `work`/bin.
export function privateHomeRunner(work) {
  const bin = path.join(work, 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  const realHome = realpathSync(os.userInfo().homedir);
  // Runs `program args...` with `home` (made if missing) as the home
  // directory and `env` added; returns spawnSync's result. A status of 97
  // means the namespace could not be made.
  return (program, args, home, env = {}) => {
    mkdirSync(home, { recursive: true });
    return spawnSync('unshare', ['-m', 'sh', '-c', 'mount --bind "$1" "$2" || exit 97; shift 2; exec "$@"',
                                 'sh', home, realHome, program, ...args],
                     { env: { ...process.env, ...env, PATH: `${bin}:${process.env.PATH}` } });
  };
}
