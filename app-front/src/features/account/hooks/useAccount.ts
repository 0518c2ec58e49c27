import { useCallback, useEffect, useState } from 'react';
import type { Api } from '../../../api';
import { errorLine, errorMessage } from '../../../lib/errorLine';
import { openUrl } from 'front-shared/shell';
import { ACCOUNT_ADDRESSES, hostName } from '../addresses';
import type { UpdateCheckResult } from '../../../records/account';
import type { WorkspaceStore } from '../../../store/workspace';

export interface SettingsForm {
  scanner_token: string;
  has_scanner_token: boolean;
  scanner_token_dirty: boolean;
}

const EMPTY_FORM: SettingsForm = { scanner_token: '', has_scanner_token: false, scanner_token_dirty: false };

export interface AccountOptions {
  workspace: WorkspaceStore;
}

// The access token, the balance of scans and the update check, with the settings dialog that
// shows them and the token guard of every recognising action.
export function useAccount(api: Api, { workspace }: AccountOptions) {
  const { setErrorText, setBusyAction } = workspace;
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsNotice, setSettingsNotice] = useState('');
  const [settingsForm, setForm] = useState<SettingsForm>(EMPTY_FORM);
  const [showScannerToken, setShowScannerToken] = useState(false);
  const [scannerBalance, setScannerBalance] = useState<number | null>(null);
  const [scannerBalanceLoading, setScannerBalanceLoading] = useState(false);
  const [scannerBalanceError, setScannerBalanceError] = useState('');
  const [versionCheck, setVersionCheck] = useState<UpdateCheckResult | null>(null);

  const checkVersion = useCallback(() => {
    api
      .checkAppVersion()
      .then(setVersionCheck)
      .catch(() => setVersionCheck(null));
  }, [api]);

  // Once at start, beside the opening of the project.
  useEffect(() => checkVersion(), [checkVersion]);

  const refreshBalance = useCallback(async () => {
    setScannerBalanceLoading(true);
    setScannerBalanceError('');
    try {
      setScannerBalance(await api.getBalance());
    } catch (e) {
      setScannerBalance(null);
      setScannerBalanceError(errorMessage(e));
    } finally {
      setScannerBalanceLoading(false);
    }
  }, [api]);

  // The dialog opens once the token is read, so it never shows a stale form.
  const openSettings = useCallback(
    async (notice = '') => {
      setSettingsNotice(notice);
      checkVersion();
      const exists = await api.getAuthTokenExists().catch(() => false);
      const token = exists ? await api.getAuthToken().catch(() => '') : '';
      setForm({ scanner_token: token, has_scanner_token: exists, scanner_token_dirty: false });
      setShowScannerToken(false);
      setScannerBalance(null);
      setScannerBalanceError('');
      if (exists) void refreshBalance();
      setSettingsOpen(true);
    },
    [api, checkVersion, refreshBalance],
  );

  const onOpenChange = useCallback((open: boolean) => {
    setSettingsOpen(open);
    if (!open) setSettingsNotice('');
  }, []);

  // Whether a recognising action may go on; without a token the dialog says why instead.
  const ensureAuthToken = useCallback(
    async (actionWords = 'распознавания') => {
      if (await api.getAuthTokenExists().catch(() => false)) return true;
      await openSettings(`Для ${actionWords} нужен токен доступа. Добавьте его в настройках ниже.`);
      return false;
    },
    [api, openSettings],
  );

  const setSettingsForm = useCallback((fields: Partial<SettingsForm>) => setForm((f) => ({ ...f, ...fields })), []);

  const onSave = useCallback(async () => {
    setBusyAction('settings');
    try {
      const token = settingsForm.scanner_token.trim();
      if (settingsForm.scanner_token_dirty && token !== '') await api.setAuthToken(token);
      else if (settingsForm.scanner_token_dirty && settingsForm.has_scanner_token) await api.deleteAuthToken();
      setSettingsOpen(false);
      setSettingsNotice('');
    } catch (e) {
      setSettingsNotice(errorMessage(e));
    } finally {
      setBusyAction('');
    }
  }, [api, settingsForm, setBusyAction]);

  const onDeleteToken = useCallback(async () => {
    const confirmed = await window.confirm(
      'Удалить токен доступа из системы? Распознавание будет недоступно, пока не введёте новый токен.',
    );
    if (!confirmed) return;
    setBusyAction('settings');
    try {
      await api.deleteAuthToken();
      setForm(EMPTY_FORM);
      setShowScannerToken(false);
      setScannerBalance(null);
      setScannerBalanceError('');
    } catch (e) {
      setErrorText(errorLine('Не удалось удалить токен', e));
    } finally {
      setBusyAction('');
    }
  }, [api, setBusyAction, setErrorText]);

  const onOpenTokens = useCallback(async () => {
    try {
      await openUrl(ACCOUNT_ADDRESSES.tokens);
    } catch {
      setSettingsNotice(
        `Не удалось открыть личный кабинет. Зайдите на ${hostName(ACCOUNT_ADDRESSES.website)} и откройте раздел «Распознавание».`,
      );
    }
  }, []);

  const onDownloadUpdate = useCallback(async () => {
    const url = versionCheck?.download_url ?? '';
    if (!url) return;
    try {
      await openUrl(url);
    } catch (e) {
      setErrorText(errorLine('Не удалось открыть страницу скачивания', e));
    }
  }, [versionCheck, setErrorText]);

  return {
    settingsOpen,
    settingsNotice,
    settingsForm,
    setSettingsForm,
    showScannerToken,
    onToggleScannerToken: () => setShowScannerToken((s) => !s),
    scannerBalance,
    scannerBalanceLoading,
    scannerBalanceError,
    versionCheck,
    openSettings,
    onOpenChange,
    ensureAuthToken,
    onSave,
    onDeleteToken,
    onOpenTokens,
    onRefreshBalance: refreshBalance,
    onDownloadUpdate,
  };
}
