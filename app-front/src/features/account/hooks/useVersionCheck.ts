import { useEffect, useState } from 'react';
import type { Api } from '../../../api';
import type { UpdateCheckResult } from '../api/records';

// The last answer of the update check, asked once at start; none when it failed.
export function useVersionCheck(api: Api) {
  const [versionCheck, setVersionCheck] = useState<UpdateCheckResult | null>(null);
  useEffect(() => {
    api
      .checkAppVersion()
      .then(setVersionCheck)
      .catch(() => setVersionCheck(null));
  }, [api]);
  return versionCheck;
}
