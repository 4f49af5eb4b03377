// prefs: what the rest of the page uses.
export { type MirrorRead, type MirrorSettings, readSettingsMirror, type ReducedMotionSetting, writeSettingsMirror } from './mirror'
export { type CubicBezier, durations, easings, entrance, type EntranceVariant, exitPreset, overlayFade, setReducedMotionOverride, spring, useReducedMotion } from './motion'
