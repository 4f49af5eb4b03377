// Error codes and settings defaults as plain values, free of the schema library, so that the
// desktop path loads no schema code at start-up.
import type { Settings } from './records'

/** The error codes the page knows. Other codes may arrive and are kept as plain text. */
export const ERROR_CODES = [
  'not_found',
  'invalid_title',
  'invalid_date',
  'invalid_time',
  'invalid_id',
  'duplicate_id',
  'rev_conflict',
  'invalid_cadence',
  'invalid_op',
  'constraint',
  'invalid_args',
  'invalid_actor',
  'invalid_setting',
  'unknown_method',
  'undo_conflict',
  'already_undone',
  'schema_too_new',
  'no_db_file',
  'io',
  'db',
  'not_implemented',
] as const

type KnownCode = (typeof ERROR_CODES)[number]

// The codes the protocol names, each one of the codes above.
export const NOT_FOUND = 'not_found' satisfies KnownCode
export const INVALID_ARGS = 'invalid_args' satisfies KnownCode
export const INVALID_SETTING = 'invalid_setting' satisfies KnownCode
export const UNKNOWN_METHOD = 'unknown_method' satisfies KnownCode
export const IO = 'io' satisfies KnownCode
export const NOT_IMPLEMENTED = 'not_implemented' satisfies KnownCode

/** The code of every failure that is not an error record (bridge failures, plain texts). */
export const IPC = 'ipc'

/** The settings of a new planner. */
export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  theme: 'system',
  weekStart: 1,
  locale: 'system',
  agentAccess: 'write',
  onboarded: false,
  checkUpdates: true,
  updateCheckedAt: null,
})
