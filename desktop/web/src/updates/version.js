// Version texts of the update check: "v1.2.3", "1.2", "2.0.0-beta" and the like.

const numberOrZero = (part) => (part !== undefined && /^\d+$/.test(part) ? Number(part) : 0);

/** [major, minor, patch]; one leading "v" is dropped, a missing or non-numeric part reads as 0. */
export function versionNumbers(text) {
  const parts = text.replace(/^v/, '').split('.');
  return [numberOrZero(parts[0]), numberOrZero(parts[1]), numberOrZero(parts[2])];
}

/** `UpdateKind` of a new version against the running one: "major", "minor" or "patch". */
export function updateKind(newVersion, currentVersion) {
  const [newMajor, newMinor] = versionNumbers(newVersion);
  const [major, minor] = versionNumbers(currentVersion);
  if (newMajor > major) return 'major';
  if (newMinor > minor) return 'minor';
  return 'patch';
}
