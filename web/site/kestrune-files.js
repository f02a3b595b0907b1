// The program's data in a module instance's file system, where an install under the
// prefix /kestrune keeps it (the modules look there), and small helpers for files.
export const dataDirectory = '/kestrune/share/kestrune';
export const dataFiles = ['KESTRUNE.BNK', 'KTR.FNT', 'KTR.LGO'];
export const demoSongs = ['HARBOUR.KTR', 'IRONWOOD.KTR', 'LANTERN.KTR'];

export function makeDirectories(FS, path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += '/' + part;
    if (!FS.analyzePath(at).exists) FS.mkdir(at);
  }
}

// `files` maps a name under the data directory to its bytes.
export function installData(FS, files) {
  makeDirectories(FS, dataDirectory + '/songs');
  for (const [name, bytes] of Object.entries(files)) FS.writeFile(dataDirectory + '/' + name, bytes);
}

// The module's C functions with JavaScript arguments.
export function playerApi(module) {
  const wrap = (name, result, args) => module.cwrap(name, result, args);
  return {
    error: wrap('ktr_error', 'string', []),
    open: wrap('ktr_open', 'number', ['string', 'number', 'number', 'number', 'number', 'number']),
    close: wrap('ktr_close', null, []),
    pull: wrap('ktr_pull', 'number', ['number']),
    buffer: wrap('ktr_buffer', 'number', []),
    songName: wrap('ktr_song_name', 'string', []),
    playTimeMs: wrap('ktr_play_time_ms', 'number', []),
    repeats: wrap('ktr_repeats', 'number', []),
    ended: wrap('ktr_ended', 'number', []),
    seconds: wrap('ktr_seconds', 'number', []),
    order: wrap('ktr_order', 'number', []),
    pattern: wrap('ktr_pattern', 'number', []),
    row: wrap('ktr_row', 'number', []),
    passes: wrap('ktr_passes', 'number', []),
    renderWav: wrap('ktr_render_wav', 'number', ['string', 'string', 'number', 'number', 'number', 'number', 'number']),
    exportVgm: wrap('ktr_export_vgm', 'number', ['string', 'string', 'number']),
  };
}

// 32-bit FNV-1a over bytes, carried across calls through `state`: the tests compare
// streams by it.
export function fnv1a(bytes, state = 0x811c9dc5) {
  let h = state;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h;
}
