import {
  Check,
  ExternalLink,
  Eye,
  EyeOff,
  Globe,
  Info,
  KeyRound,
  Mail,
  RefreshCw,
  ShoppingCart,
  Trash2,
  User,
  Wallet,
} from 'lucide-react';
import type { MouseEvent } from 'react';
import { openUrl } from 'front-shared/shell';
import { Button, cx, Field, IconButton, Modal } from '../../../ui';
import { ACCOUNT_ADDRESSES } from '../addresses';
import type { UpdateCheckResult } from '../../../records/account';
import type { SettingsForm } from '../hooks/useAccount';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  notice: string;
  settingsForm: SettingsForm;
  setSettingsForm: (fields: Partial<SettingsForm>) => void;
  showScannerToken: boolean;
  onToggleScannerToken: () => void;
  busyAction: string;
  onSave: () => void;
  onDeleteToken: () => void;
  onOpenTokens: () => void;
  scannerBalance: number | null;
  scannerBalanceLoading: boolean;
  scannerBalanceError: string;
  onRefreshBalance: () => void;
  versionCheck: UpdateCheckResult | null;
  onDownloadUpdate: () => void;
}

// Links meant for the system's browser, not for the program's own window.
function openOutside(e: MouseEvent<HTMLAnchorElement>) {
  e.preventDefault();
  openUrl(e.currentTarget.href).catch(() => {});
}

export function SettingsDialog({
  open,
  onOpenChange,
  notice,
  settingsForm,
  setSettingsForm,
  showScannerToken,
  onToggleScannerToken,
  busyAction,
  onSave,
  onDeleteToken,
  onOpenTokens,
  scannerBalance,
  scannerBalanceLoading,
  scannerBalanceError,
  onRefreshBalance,
  versionCheck,
  onDownloadUpdate,
}: SettingsDialogProps) {
  const saving = busyAction === 'settings';
  const hasToken = settingsForm.has_scanner_token;
  const shownNotice = notice || scannerBalanceError;
  let figure = '—';
  if (hasToken && scannerBalanceLoading) figure = '…';
  else if (hasToken && scannerBalance !== null) figure = String(scannerBalance);

  return (
    <Modal
      open={open}
      onOpenChange={onOpenChange}
      title="Настройки аккаунта"
      size="md"
      footer={
        <>
          <div className="wf-spacer" />
          <Button onClick={() => onOpenChange(false)}>Закрыть</Button>
          <Button variant="primary" disabled={saving} onClick={onSave}>
            <Check />
            {saving ? 'Сохраняю' : 'Сохранить'}
          </Button>
        </>
      }
    >
      <div className="wf-settings">
        {shownNotice && (
          <div className="wf-settings__notice" role="status">
            <KeyRound size={15} aria-hidden="true" />
            <span style={{ whiteSpace: 'pre-line' }}>{shownNotice}</span>
          </div>
        )}
        {versionCheck?.update_available && (
          <div className="wf-settings__update" role="status">
            <div>
              <div className="wf-settings__update-title">Доступна новая версия {versionCheck.latest_version}</div>
              <div className="wf-settings__update-text">После скачивания замените старый файл в папке с программой.</div>
            </div>
            <Button size="sm" variant="primary" onClick={onDownloadUpdate}>
              Скачать новую версию
            </Button>
          </div>
        )}
        <Field
          label="Токен доступа"
          className="wf-settings__field"
          hint={
            <div className="wf-settings__token-row">
              <button type="button" className="wf-settings__link" onClick={onOpenTokens}>
                Получить токен на сайте <ExternalLink size={12} aria-hidden="true" />
              </button>
              {hasToken && (
                <button
                  type="button"
                  className="wf-settings__delete"
                  title="Удалить сохранённый токен из системы"
                  disabled={saving}
                  onClick={onDeleteToken}
                >
                  <Trash2 size={13} aria-hidden="true" />
                  Удалить токен
                </button>
              )}
            </div>
          }
        >
          <div className="wf-settings__icon-input">
            <KeyRound size={15} aria-hidden="true" />
            <input
              className="ui-input"
              aria-label="Токен доступа"
              type={showScannerToken ? 'text' : 'password'}
              value={settingsForm.scanner_token}
              placeholder={hasToken ? 'Токен сохранён' : 'Вставьте токен'}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setSettingsForm({ scanner_token: e.target.value, scanner_token_dirty: true })}
            />
            <IconButton
              size="sm"
              variant="ghost"
              aria-label={showScannerToken ? 'Скрыть' : 'Показать'}
              title={showScannerToken ? 'Скрыть' : 'Показать'}
              onClick={onToggleScannerToken}
            >
              {showScannerToken ? <EyeOff /> : <Eye />}
            </IconButton>
          </div>
        </Field>
        <div className={cx('wf-balance-card', !hasToken && 'wf-balance-card--empty')}>
          <div className="wf-balance-card__head">
            <Wallet size={15} aria-hidden="true" />
            <span>Остаток сканов</span>
            {hasToken && (
              <IconButton
                size="sm"
                variant="ghost"
                title="Обновить остаток"
                aria-label="Обновить остаток"
                disabled={scannerBalanceLoading}
                onClick={onRefreshBalance}
              >
                <RefreshCw size={13} className={cx(scannerBalanceLoading && 'is-spinning')} />
              </IconButton>
            )}
          </div>
          <div>
            <span className="wf-balance-card__figure">{figure}</span>{' '}
            <span className="wf-balance-card__unit">сканов</span>
          </div>
          <a className="wf-balance-card__buy" href={ACCOUNT_ADDRESSES.buy} onClick={openOutside}>
            <ShoppingCart size={14} aria-hidden="true" />
            Купить сканы
          </a>
        </div>
        <div className="wf-settings__feedback">
          <div className="wf-settings__feedback-title">
            <Info size={15} aria-hidden="true" /> Обратная связь
          </div>
          <div className="wf-settings__feedback-row">
            <User size={15} aria-hidden="true" />
            Разработчик: {ACCOUNT_ADDRESSES.developer}
          </div>
          <a className="wf-settings__feedback-row" href={`mailto:${ACCOUNT_ADDRESSES.feedbackEmail}`}>
            <Mail size={15} aria-hidden="true" />
            {ACCOUNT_ADDRESSES.feedbackEmail}
          </a>
          <a className="wf-settings__feedback-row" href={ACCOUNT_ADDRESSES.website} onClick={openOutside}>
            <Globe size={15} aria-hidden="true" />
            {ACCOUNT_ADDRESSES.website}
          </a>
        </div>
        <div className="wf-settings__version">Версия программы: {versionCheck?.current_version ?? '—'}</div>
      </div>
    </Modal>
  );
}
