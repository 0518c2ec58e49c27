// The command facade: every native call of the page goes through `api`, which fixes each
// command's name and argument keys (a native test compares this table with the program's own,
// `zt-picker-driver --list-commands`). Methods take their arguments positionally, add no logic and
// return the answer's promise unchanged. An argument left undefined is not sent, as the
// optional ones of save_data are meant to be.
import { invokeOrMock } from './platform/invoke';
import type { BuildArgs, CollectResult } from './records/collector';
import type { FileEntry, LaunchContext, SaveDataArgs } from './records/launch';

// method name → [command name, argument keys in the order the method takes them]
export const COMMANDS = {
  getAppMode: ['get_app_mode', []],
  loadData: ['load_data', []],
  listFiles: ['list_files', ['kind', 'id']],
  readFilePreview: ['read_file_preview', ['path']],
  saveData: ['save_data', ['materials', 'schemas', 'protocols', 'rd', 'ntd', 'people']],
  saveActFields: ['save_act_fields', ['payload']],
  getCollectorConfig: ['get_collector_config', []],
  collectBuild: ['collect_build', ['args']],
  openPath: ['open_path', ['path']],
} as const satisfies Record<string, readonly [string, readonly string[]]>;

export interface CollectorConfig {
  folder?: string | null;
  duplex?: boolean;
  output?: string | null;
}

export interface ActFieldsPayload {
  sheet: string;
  cells: Record<string, string>;
}

// Each command's arguments and answer; a command missing here, or taking a different number of
// arguments than it has keys, does not compile.
export interface CommandSignatures {
  getAppMode: () => string;
  // Launch files are consumed by the first read: called once per window.
  loadData: () => LaunchContext | null;
  listFiles: (kind: string, id: string) => FileEntry[] | null;
  // A data URL of the whole file.
  readFilePreview: (path: string) => string;
  saveData: (
    materials?: SaveDataArgs['materials'],
    schemas?: SaveDataArgs['schemas'],
    protocols?: SaveDataArgs['protocols'],
    rd?: SaveDataArgs['rd'],
    ntd?: SaveDataArgs['ntd'],
    people?: SaveDataArgs['people'],
  ) => null;
  saveActFields: (payload: ActFieldsPayload) => null;
  getCollectorConfig: () => CollectorConfig | null;
  collectBuild: (args: BuildArgs) => CollectResult | null;
  openPath: (path: string) => null;
}

type Commands = typeof COMMANDS;
type Arity<F extends (...args: never[]) => unknown> = Required<Parameters<F>>['length'];
type KeysMatchArguments = {
  [M in keyof Commands]: Arity<CommandSignatures[M]> extends Commands[M][1]['length'] ? true : false;
};
// Fails to compile when a method's arguments and its command's keys differ in number.
type CheckedCommands = KeysMatchArguments extends Record<keyof CommandSignatures, true> ? Commands : never;

export type Api = {
  [M in keyof CommandSignatures]: (...args: Parameters<CommandSignatures[M]>) => Promise<ReturnType<CommandSignatures[M]>>;
};

function method(command: string, keys: readonly string[]) {
  return (...values: unknown[]) => {
    const args: Record<string, unknown> = {};
    keys.forEach((key, i) => {
      if (values[i] !== undefined) args[key] = values[i];
    });
    return invokeOrMock(command, args);
  };
}

export function createApi(): Api {
  const table: CheckedCommands = COMMANDS;
  const api: Record<string, unknown> = {};
  for (const [name, [command, keys]] of Object.entries(table)) api[name] = method(command, keys);
  return Object.freeze(api) as Api;
}

export const api = createApi();
