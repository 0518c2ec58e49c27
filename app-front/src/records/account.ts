// The records of the account and update views as the commands send them.

export interface UpdateCheckResult {
  current_version: string;
  latest_version: string | null;
  update_available: boolean;
  download_url: string;
}
